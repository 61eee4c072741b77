// The WebView2 web view that fills a window: environment and controller,
// page scripts, navigation, new-window and download events, and the cookie
// manager.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "win32.com.h"
#include "win32.webview2.h"
#include "win32.webview_find.h"

namespace ostrel::platform::win32 {

class WebViewHost {
 public:
  explicit WebViewHost(WindowOptions options);

  // Shows a page's notification natively; its last argument hears once
  // whether it was clicked (true) or went away (false).
  using NotificationPresenter =
      std::function<Status(const std::string& title, const std::string& body, std::function<void(bool)> on_end)>;
  void set_notification_presenter(NotificationPresenter presenter) { present_notification_ = std::move(presenter); }

  // Creates the web view in `parent` and pumps this thread's messages until
  // it is ready or failed: the window is only handed out with its web view.
  Status start(HWND parent);
  void close();

  // Messages of the parent window the web view acts on (its recreation
  // after the browser process ended); true when taken.
  bool handle_message(UINT msg, WPARAM wp, LPARAM lp);

  void resize(const RECT& bounds);
  // Whether the user can see the web view: hidden to the tray or minimised,
  // it stops rendering and asks the runtime to keep its memory low, while
  // its scripts (notifications, the unread count) go on running.
  void set_visible(bool visible);
  void parent_moved();
  void focus();
  Status set_background(Rgba color);

  Status navigate(const std::string& url);
  Status eval(const std::string& script);
  Status set_zoom(double factor);
  Status print();
  // The runtime's find, bound to the current web view on first use. Error
  // (unavailable): the runtime has none; its own find bar stays.
  Status prepare_find() { return find_.attach(webview_.Get(), environment_.Get()); }
  WebViewFind& find() { return find_; }
  void get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done);
  void set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done);
  void delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done);
  void clear_browsing_data(std::function<void(Status)> done);

 private:
  struct Attempt;
  Status start_attempt(HWND parent, const std::shared_ptr<Attempt>& attempt);
  void begin_recreate();
  void attempt_recreate();
  void recreated(const Status& result, bool may_retry);
  void release_webview();
  void apply_visibility();
  Status on_controller(ICoreWebView2Controller* controller, HWND parent);
  Status install_handlers();
  Status install_shortcuts(ICoreWebView2Settings* settings);
  Status install_zoom_wheel();
  Status install_mail_features();
  Status install_chrome_messages();
  // Page scripts confirmed by the runtime: what runs once all are.
  struct ScriptGate {
    int left = 0;
    Status failure;
    std::function<void(const Status&)> then;
    void arm(std::function<void(const Status&)> next);
    void fire();
  };
  Status add_script(const std::wstring& source);
  Result<ComPtr<ICoreWebView2CookieManager>> cookie_manager();

  WindowOptions options_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  NotificationPresenter present_notification_;
  double zoom_ = 1.0;  // the level last set: the runtime's own changes are measured against it
  HWND parent_ = nullptr;
  RECT bounds_{};                        // the last bounds given, applied again to a new controller
  std::optional<Rgba> background_;       // likewise the background
  std::shared_ptr<Attempt> recreating_;  // the creation under way after the browser process ended
  int recreate_attempt_ = 0;
  bool visible_ = false;  // the window is shown and not minimised
  std::shared_ptr<ScriptGate> script_gate_;
  WebViewFind find_;
  std::optional<KeyPress> last_shortcut_;  // the press a shortcut took, whose repeats it swallows
  std::string started_url_;                // of the main frame's last navigation: a failed one has no source of its own
};

}  // namespace ostrel::platform::win32
