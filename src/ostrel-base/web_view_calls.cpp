#include "web_view_calls.h"

#include "core/diag_log.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

using platform::CookieSetOutcome;
using platform::EngineCookie;
using CookieList = Result<std::vector<EngineCookie>>;

Status flatten(Result<Status> answer) {
  if (!answer) return answer.error();
  return *answer;
}

}  // namespace

Status navigate_on_ui(platform::App& app, std::shared_ptr<platform::Window> window, const std::string& address) {
  // The task may run after the wait gave up, so it holds the window itself.
  return flatten(app.call_on_ui([window, address] { return window->navigate(address); }, web_view_wait));
}

Result<std::vector<EngineCookie>> list_cookies_on_ui(platform::App& app, std::shared_ptr<platform::Window> window) {
  auto answer = app.call_on_ui_async<CookieList>(
      [window](std::function<void(CookieList)> reply) { window->get_cookies(std::move(reply)); }, web_view_wait);
  if (!answer) return answer.error();
  return std::move(*answer);
}

CookieSetOutcome set_cookies_on_ui(platform::App& app, std::shared_ptr<platform::Window> window,
                                   std::vector<platform::CookieToSet> cookies) {
  auto shared = std::make_shared<std::vector<platform::CookieToSet>>(std::move(cookies));
  auto answer = app.call_on_ui_async<CookieSetOutcome>(
      [window, shared](std::function<void(CookieSetOutcome)> reply) { window->set_cookies(*shared, std::move(reply)); },
      web_view_wait);
  if (!answer) {
    // A hand-over that failed says so itself; anything else is the wait failing.
    if (answer.kind() == ErrorKind::unavailable) return answer.error();
    return make_error(answer.kind(), "cookie set wait: " + answer.message());
  }
  return std::move(*answer);
}

Status delete_cookie_on_ui(platform::App& app, std::shared_ptr<platform::Window> window, const EngineCookie& cookie) {
  return flatten(app.call_on_ui_async<Status>(
      [window, cookie](std::function<void(Status)> reply) { window->delete_cookie(cookie, std::move(reply)); },
      web_view_wait));
}

Status clear_browsing_data_on_ui(platform::App& app, std::shared_ptr<platform::Window> window) {
  return flatten(app.call_on_ui_async<Status>(
      [window](std::function<void(Status)> reply) { window->clear_browsing_data(std::move(reply)); }, web_view_wait));
}

void refresh(platform::App& app, const Url& address) {
  auto window = app.get_window(main_window_label);
  if (!window) return;
  log_failure(navigate_on_ui(app, window, address.text()), "[ostrel] refresh");
}

}  // namespace ostrel::base
