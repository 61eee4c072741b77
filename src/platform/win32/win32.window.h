// A top-level window hosting one WebView2 web view. Without decorations it
// is frameless: the client area covers the whole window, DWM draws the
// shadow, the page's `app-region: drag` areas move it and a thin strip
// around the web view resizes it.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/app.h"
#include "win32.find_bar.h"
#include "win32.frame.h"
#include "win32.taskbar.h"
#include "win32.webview.h"

namespace ostrel::platform::win32 {

class Win32Window : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  static Result<std::shared_ptr<Win32Window>> create(App& app, const WindowOptions& options);
  ~Win32Window() override;

  const std::string& label() const override { return label_; }
  std::string app_page_url(std::string_view path) const override { return app_page_address(true, path); }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Result<bool> is_maximized() override;
  Status set_focus() override;
  Status set_always_on_top(bool on) override;
  Status set_decorations(bool on) override;
  Status set_shadow(bool on) override;
  Status set_background_color(Rgba color) override;
  Status set_webview_background_color(Rgba color) override;
  Status destroy() override;
  Status set_opacity(double value) override;
  Status bring_to_front() override;
  void* native_handle() override { return hwnd_; }

  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_zoom(double factor) override;
  Status print() override;
  Status set_title(const std::string& text) override;
  Status find_in_page(FindStep step) override;
  void get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) override;
  void set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) override;
  void delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) override;
  void clear_browsing_data(std::function<void(Status)> done) override;

  HWND hwnd() const { return hwnd_; }
  // The unread count as the taskbar button's overlay; 0 clears it.
  Status set_unread_count(std::int64_t count);

 private:
  Win32Window(App& app, const WindowOptions& options);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  Status alive() const;
  void fit_webview();
  void update_webview_visibility();

  App& app_;
  std::string label_;
  HWND hwnd_ = nullptr;
  WebViewHost webview_;
  FramelessFrame frame_;
  TaskbarOverlay overlay_;
  bool shadow_ = false;
  Rgba background_{};
  HBRUSH background_brush_ = nullptr;
  HICON icon_big_ = nullptr, icon_small_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;  // of the window's monitor, as WM_DPICHANGED last told
  double find_bar_top_ = 0;             // the page's own bar, in logical pixels: ours goes below it
  std::function<bool(const KeyPress&)> on_key_;
  // Made at the first find, once the runtime has shown it has a find of its
  // own to drive; after webview_, so that it goes first.
  std::unique_ptr<FindBarWindow> find_bar_;
};

}  // namespace ostrel::platform::win32
