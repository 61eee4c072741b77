#include "navigation.h"

#include "compose.h"
#include "cookie_store.h"
#include "core/diag_log.h"
#include "platform/start_page.h"
#include "core/timing.h"
#include "recovery.h"
#include "region.h"
#include "service_hosts.h"
#include "session.h"
#include "session_state.h"
#include "site_bar.h"
#include "tray-base/window_state.h"
#include "web_view_calls.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The service's root page reached while the start address points below it:
// where the service lands a user right after signing in.
bool lands_on_root_page(const Url& url, const Url& start) {
  return canonical_region_host(start.host) && !without_trailing_slashes(start.path).empty() &&
         canonical_region_host(url.host) && without_trailing_slashes(url.path).empty();
}

void toggle_maximize(platform::Window& window) {
  auto maximized = window.is_maximized();
  if (maximized && *maximized)
    log_failure(window.unmaximize(), "[window] restore");
  else
    log_failure(window.maximize(), "[window] maximize");
}

}  // namespace

void run_chrome_action(platform::App& app, Shell& shell, ChromeAction action, const Url& start) {
  switch (action) {
    case ChromeAction::refresh:
      // On our page: the address that failed, not the start.
      if (address_to_retry(shell.recovery)) return retry_now(app, shell.recovery, "asked");
      [[fallthrough]];
    case ChromeAction::back_to_mail:
      // Both load the start address: the mail, wherever the page was.
      log_failure(spawn_session_task(shell.session, "refresh", [&app, start] { refresh(app, start); }),
                  "[ostrel] refresh");
      return;
    case ChromeAction::open_in_browser:
      if (auto page = foreign_page_url(shell.site))
        log_failure(app.open_with_default_handler(*page), "[ostrel] open in browser");
      return;
    case ChromeAction::close: tray_base::close_main_window_async(app, shell.tray); return;
    case ChromeAction::minimize:
    case ChromeAction::maximize:
      // Not posted only when the loop has ended: no window is left to change.
      (void)app.post([&app, action] {
        auto window = app.get_window(main_window_label);
        if (!window) return;
        if (action == ChromeAction::minimize)
          log_failure(window->minimize(), "[window] minimize");
        else
          toggle_maximize(*window);
      });
      return;
  }
}

MainNavigation main_navigation_kind(std::string_view url) {
  if (platform::on_app_origin(url)) return MainNavigation::follow;
  auto parsed = parse_url(url);
  if (!parsed) return MainNavigation::refuse;
  const auto& scheme = parsed->scheme;
  if (scheme == "http" || scheme == "https" || scheme == "blob") return MainNavigation::follow;
  if (scheme == "mailto") return MainNavigation::compose;
  return MainNavigation::refuse;
}

bool may_open_externally(const Url& url) {
  return url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto" || url.scheme == "tel";
}

platform::NavigationDecision handle_navigation(platform::App& app, Shell& shell,
                                               const std::shared_ptr<StartAddress>& start, const std::string& url) {
  switch (main_navigation_kind(url)) {
    case MainNavigation::follow: break;
    case MainNavigation::compose: open_compose(app, url); return platform::NavigationDecision::cancel;
    case MainNavigation::refuse: {
      // The scheme only: the rest of the address may carry the user's data.
      auto parsed = parse_url(url);
      log_line("[ostrel] the main window does not go to " + (parsed ? parsed->scheme + ":" : "such") + " addresses");
      return platform::NavigationDecision::cancel;
    }
  }
  auto parsed = parse_url(url);
  if (!parsed) return platform::NavigationDecision::allow;
  if (auto action = parse_chrome_action(*parsed)) {
    run_chrome_action(app, shell, *action, start->get());
    return platform::NavigationDecision::cancel;
  }
  if (auto host = parsed->host_name()) update_region(shell.tray, *start, *host);
  auto start_copy = start->get();
  if (lands_on_root_page(*parsed, start_copy)) start_post_signin_redirect(app, shell, std::move(start_copy));
  return platform::NavigationDecision::allow;
}

void handle_chrome_press(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                         const std::string& name) {
  if (auto action = chrome_action_named(name)) run_chrome_action(app, shell, *action, start->get());
}

void handle_chrome_message(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                           const std::string& source, const std::string& name) {
  auto parsed = parse_url(source);
  if (!parsed) return;
  auto host = parsed->host_name();
  bool service_page = parsed->scheme == "https" && host && is_service_domain(*host);
  if (!service_page && !platform::on_app_origin(source) && !is_foreign_page_shown(shell.site, source)) {
    log_line("[ostrel] a window-control message from another site was ignored");
    return;
  }
  handle_chrome_press(app, shell, start, name);
}

void handle_new_window(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                       const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return;
  if (auto action = parse_chrome_action(*parsed)) return run_chrome_action(app, shell, *action, start->get());
  auto host = parsed->host_name();
  if (host) update_region(shell.tray, *start, *host);
  if (host && (is_service_domain(*host) || is_signin_host(*host))) {
    // Sign-in pages and the service's own pages stay in the main window.
    auto started = spawn_session_task(shell.session, "new-window-load", [&app, url] {
      auto window = app.get_window(main_window_label);
      if (!window) return;
      if (auto done = navigate_on_ui(app, window, url); !done)
        log_line("[cookies] navigate auth window: " + done.message());
    });
    log_failure(started, "[cookies] navigate auth window");
    return;
  }
  if (url.rfind("about:blank", 0) == 0) return;  // also a blocked pop-up's "about:blank#blocked"
  if (platform::on_app_origin(url)) return;      // our own start page is nothing for a browser
  if (!may_open_externally(*parsed)) return;
  switch (shell.hand_offs.take(steady_milliseconds())) {
    case HandOffLimit::Verdict::pass:
      log_failure(app.open_with_default_handler(url), "[ostrel] open in browser");
      return;
    case HandOffLimit::Verdict::drop_first:
      log_line("[ostrel] new windows asked for faster than a person opens them: the rest are dropped");
      return;
    case HandOffLimit::Verdict::drop: return;
  }
}

}  // namespace ostrel::base
