#include "win32.window.h"

#include <dwmapi.h>

#include "core/diag_log.h"
#include "win32.backend.h"
#include "win32.frame.h"
#include "win32.icon.h"
#include "win32.session_end.h"
#include "win32.strings.h"
#include "win32.window_intents.h"

namespace ostrel::platform::win32 {

namespace {
constexpr wchar_t window_class[] = L"OstrelWebViewWindow";

Status checked(BOOL ok, const char* what) {
  if (!ok) return make_error(ErrorKind::platform, std::string(what) + ": " + last_error_text());
  return ostrel::ok();
}
}  // namespace

Win32Window::Win32Window(App& app, const WindowOptions& options)
    : app_(app),
      label_(options.label),
      webview_(options),
      find_bar_top_(options.chrome_bar.height),
      on_key_(options.on_key) {}

Win32Window::~Win32Window() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    webview_.close();
    DestroyWindow(hwnd_);
  }
  if (background_brush_) DeleteObject(background_brush_);
  if (icon_big_) DestroyIcon(icon_big_);
  if (icon_small_) DestroyIcon(icon_small_);
}

Result<std::shared_ptr<Win32Window>> Win32Window::create(App& app, const WindowOptions& options) {
  std::shared_ptr<Win32Window> window(new Win32Window(app, options));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Window::window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = window_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error(ErrorKind::platform, "RegisterClassExW: " + last_error_text());

  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!options.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  SIZE size = window_size_for_client(style, 0, options.width, options.height, GetDpiForSystem());
  window->frame_.set_minimum_size(options.min_width, options.min_height);
  window->hwnd_ = CreateWindowExW(0, window_class, widen(options.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  size.cx, size.cy, nullptr, nullptr, instance, window.get());
  if (!window->hwnd_) return make_error(ErrorKind::platform, "CreateWindowExW: " + last_error_text());
  if (UINT dpi = GetDpiForWindow(window->hwnd_)) window->dpi_ = dpi;

  if (const auto& icon = app.default_window_icon()) {
    window->icon_big_ = load_app_icon(icon->ico, GetSystemMetrics(SM_CXICON));
    window->icon_small_ = load_app_icon(icon->ico, GetSystemMetrics(SM_CXSMICON));
    SendMessageW(window->hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_big_));
    SendMessageW(window->hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_small_));
  }
  if (options.visible) ShowWindow(window->hwnd_, SW_SHOWNORMAL);

  window->webview_.set_notification_presenter(
      [&app](const std::string& title, const std::string& body, std::function<void(bool)> on_end) -> Status {
        auto* backend = dynamic_cast<Win32Backend*>(&app.backend());
        if (!backend) return make_error(ErrorKind::unavailable, "notifications: no Win32 backend");
        return backend->show_notification(title, body, std::move(on_end));
      });
  auto started = window->webview_.start(window->hwnd_);
  if (!started) return started.error();
  window->fit_webview();
  window->update_webview_visibility();
  return window;
}

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Win32Window*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT Win32Window::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (auto answer = frame_.handle(hwnd, msg, wp, lp)) return *answer;
  if (webview_.handle_message(msg, wp, lp)) return 0;
  switch (msg) {
    case WM_SIZE:
      fit_webview();
      update_webview_visibility();
      return 0;
    case WM_WINDOWPOSCHANGED: update_webview_visibility(); break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the system's suggested
      // rectangle keeps the window's logical size; the web view's bounds and
      // the resize strip follow the new scale even when the pixels do not change.
      if (HIWORD(wp)) dpi_ = HIWORD(wp);
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      fit_webview();
      return 0;
    }
    case WM_MOVE:
    case WM_MOVING: webview_.parent_moved(); break;
    case WM_SETFOCUS: webview_.focus(); return 0;
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(hwnd_, &rect);
      FillRect(reinterpret_cast<HDC>(wp), &rect,
               background_brush_ ? background_brush_ : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case WM_ACTIVATE: {
      WindowEvent event{WindowEvent::Kind::focus_changed};
      event.focused = LOWORD(wp) != WA_INACTIVE;
      app_.dispatch_window_event(*this, event);
      break;
    }
    case WM_CLOSE: {
      WindowEvent event{WindowEvent::Kind::close_requested};
      app_.dispatch_window_event(*this, event);
      if (!event.close_prevented) log_failure(destroy(), "[window] close");
      return 0;
    }
    case WM_QUERYENDSESSION:
      // Agreed at once: another program may still cancel the log off, and
      // then this one must still be running.
      return TRUE;
    case WM_ENDSESSION:
      // Saved before answering: after this answer the process may be ended at any moment.
      if (wp) save_before_session_end(app_);
      return 0;
    case WM_POWERBROADCAST:
      // Back from suspend: what failed while asleep is tried again.
      if (wp == PBT_APMRESUMEAUTOMATIC) app_.resumed();
      return TRUE;
    case WM_DESTROY:
      // Released with the window, on its thread: the object itself may be
      // freed later by whichever thread held it last.
      webview_.close();
      overlay_.release();
      break;
    case WM_NCDESTROY: hwnd_ = nullptr; break;
    default:
      if (overlay_.is_button_created(msg)) overlay_.button_created(hwnd);
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

Status Win32Window::set_unread_count(std::int64_t count) {
  if (auto live = alive(); !live) return live;
  return overlay_.set_count(hwnd_, count);
}

void Win32Window::update_webview_visibility() {
  if (hwnd_) webview_.set_visible(IsWindowVisible(hwnd_) && !IsIconic(hwnd_));
}

void Win32Window::fit_webview() {
  if (!hwnd_) return;
  RECT content = frame_.content_bounds(hwnd_);
  webview_.resize(content);
  if (find_bar_) find_bar_->place(content, dpi_);
}

Status Win32Window::alive() const {
  if (!hwnd_) return make_error(ErrorKind::unavailable, "window " + label_ + " was destroyed");
  return ok();
}

Status Win32Window::show() {
  if (auto a = alive(); !a) return a;
  ShowWindow(hwnd_, SW_SHOW);
  return ok();
}

Status Win32Window::hide() {
  if (auto a = alive(); !a) return a;
  ShowWindow(hwnd_, SW_HIDE);
  return ok();
}

Status Win32Window::minimize() {
  if (auto a = alive(); !a) return a;
  ShowWindow(hwnd_, SW_MINIMIZE);
  return ok();
}

Status Win32Window::maximize() {
  if (auto a = alive(); !a) return a;
  ShowWindow(hwnd_, SW_MAXIMIZE);
  return ok();
}

Status Win32Window::unmaximize() {
  if (auto a = alive(); !a) return a;
  if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return ok();
}

Result<bool> Win32Window::is_maximized() {
  if (auto a = alive(); !a) return a.error();
  return IsZoomed(hwnd_) != FALSE;
}

Status Win32Window::set_focus() {
  if (auto a = alive(); !a) return a;
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  webview_.focus();
  return ok();
}

Status Win32Window::set_opacity(double value) {
  if (auto a = alive(); !a) return a;
  return set_window_opacity(hwnd_, value);
}

Status Win32Window::bring_to_front() {
  if (auto a = alive(); !a) return a;
  bring_window_to_front(hwnd_);
  return ok();
}

Status Win32Window::set_always_on_top(bool on) {
  if (auto a = alive(); !a) return a;
  return checked(
      SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE),
      "SetWindowPos");
}

Status Win32Window::set_decorations(bool on) {
  if (auto a = alive(); !a) return a;
  frame_.set_frameless(hwnd_, !on);
  fit_webview();
  return ok();
}

Status Win32Window::set_shadow(bool on) {
  if (auto a = alive(); !a) return a;
  shadow_ = on;
  // One pixel of DWM frame inside the client area is what makes DWM draw
  // the shadow of a frameless window.
  MARGINS margins{};
  if (on) margins = MARGINS{1, 1, 1, 1};
  HRESULT hr = DwmExtendFrameIntoClientArea(hwnd_, &margins);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "DwmExtendFrameIntoClientArea: " + hresult_text(hr));
  return ok();
}

Status Win32Window::set_background_color(Rgba color) {
  if (auto a = alive(); !a) return a;
  HBRUSH brush = CreateSolidBrush(RGB(color.r, color.g, color.b));
  if (!brush) return make_error(ErrorKind::platform, "CreateSolidBrush: " + last_error_text());
  if (background_brush_) DeleteObject(background_brush_);
  background_brush_ = brush;
  background_ = color;
  InvalidateRect(hwnd_, nullptr, TRUE);
  return ok();
}

Status Win32Window::set_webview_background_color(Rgba color) {
  if (auto a = alive(); !a) return a;
  return webview_.set_background(color);
}

Status Win32Window::destroy() {
  if (auto a = alive(); !a) return a;
  return checked(DestroyWindow(hwnd_), "DestroyWindow");
}

Status Win32Window::navigate(const std::string& url) { return webview_.navigate(url); }
Status Win32Window::eval(const std::string& script) { return webview_.eval(script); }
Status Win32Window::set_zoom(double factor) { return webview_.set_zoom(factor); }
Status Win32Window::print() { return webview_.print(); }

// The bar is made once the runtime has shown it has the find interface; a
// runtime without one keeps its own find (the error says unavailable).
Status Win32Window::find_in_page(FindStep step) {
  if (auto live = alive(); !live) return live;
  if (auto ready = webview_.prepare_find(); !ready) return ready;
  if (!find_bar_) {
    FindBarWindow::Hooks hooks;
    hooks.on_key = on_key_;
    hooks.focus_page = [this] {
      SetFocus(hwnd_);
      webview_.focus();
    };
    auto made = FindBarWindow::create(hwnd_, webview_.find(), find_bar_top_, std::move(hooks));
    if (!made) return made.error();
    find_bar_ = std::move(*made);
    webview_.find().report_to(&find_bar_->bar());
    find_bar_->place(frame_.content_bounds(hwnd_), dpi_);
  }
  return find_bar_->bar().run(step);
}

// The taskbar button, Alt+Tab and screen readers read the window's text.
Status Win32Window::set_title(const std::string& text) {
  if (auto live = alive(); !live) return live;
  return checked(SetWindowTextW(hwnd_, widen(text).c_str()), "SetWindowTextW");
}
void Win32Window::get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) {
  webview_.get_cookies(std::move(done));
}
void Win32Window::set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) {
  webview_.set_cookies(std::move(cookies), std::move(done));
}
void Win32Window::delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) {
  webview_.delete_cookie(cookie, std::move(done));
}
void Win32Window::clear_browsing_data(std::function<void(Status)> done) {
  webview_.clear_browsing_data(std::move(done));
}

}  // namespace ostrel::platform::win32
