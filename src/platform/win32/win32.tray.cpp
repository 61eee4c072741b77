#include "win32.tray.h"

#include <cwchar>

#include "platform/badge.h"
#include "core/diag_log.h"
#include "win32.badge_icon.h"
#include "win32.icon.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

namespace {
constexpr UINT wm_tray_icon = WM_APP + 2;
constexpr UINT icon_uid = 1;
constexpr wchar_t tray_window_class[] = L"OstrelTrayWindow";
// An icon the notification area refused (Explorer not up yet, at a start at
// login) is tried again this often, a few times; TaskbarCreated adds it
// whenever the taskbar comes later.
constexpr UINT_PTR add_retry_timer = 1;
constexpr UINT add_retry_ms = 2000;
constexpr int add_retries = 5;

template <std::size_t N>
void copy_text(wchar_t (&target)[N], const std::wstring& wide) {
  wcsncpy(target, wide.c_str(), N - 1);  // the fields are fixed-size: cut, never overrun
  target[N - 1] = L'\0';
}

TrayIconEvent icon_event(UINT mouse_message) {
  using Kind = TrayIconEvent::Kind;
  switch (mouse_message) {
    case WM_LBUTTONDOWN: return {Kind::click, MouseButton::left, ButtonState::down};
    case WM_LBUTTONUP: return {Kind::click, MouseButton::left, ButtonState::up};
    case WM_LBUTTONDBLCLK: return {Kind::double_click, MouseButton::left, ButtonState::down};
    case WM_RBUTTONDOWN: return {Kind::click, MouseButton::right, ButtonState::down};
    case WM_RBUTTONUP: return {Kind::click, MouseButton::right, ButtonState::up};
    case WM_RBUTTONDBLCLK: return {Kind::double_click, MouseButton::right, ButtonState::down};
    case WM_MBUTTONDOWN: return {Kind::click, MouseButton::middle, ButtonState::down};
    case WM_MBUTTONUP: return {Kind::click, MouseButton::middle, ButtonState::up};
    default: return {Kind::move, MouseButton::left, ButtonState::up};
  }
}
}  // namespace

Win32Tray::Win32Tray(const TrayOptions& options) : options_(options) {}

Result<std::shared_ptr<Win32Tray>> Win32Tray::create(const TrayOptions& options) {
  std::shared_ptr<Win32Tray> tray(new Win32Tray(options));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Tray::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = tray_window_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error(ErrorKind::platform, "RegisterClassExW: " + last_error_text());
  // A hidden top-level window: the popup menu needs a window it can bring
  // to the foreground, which a message-only window cannot be.
  tray->hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, tray_window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                instance, tray.get());
  if (!tray->hwnd_) return make_error(ErrorKind::platform, "CreateWindowExW: " + last_error_text());
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  tray->icon_ = load_app_icon(options.icon.ico, GetSystemMetrics(SM_CXSMICON));
  tray->tooltip_ = widen(options.tooltip);
  tray->wanted_ = true;
  tray->retries_left_ = add_retries;
  log_failure(tray->add_icon(), "[tray] the notification area is not ready; the icon is added once it is");
  return tray;
}

Win32Tray::~Win32Tray() {
  if (added_) {
    auto data = icon_data(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (icon_) DestroyIcon(icon_);
}

NOTIFYICONDATAW Win32Tray::icon_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = icon_uid;
  data.uFlags = flags;
  return data;
}

Status Win32Tray::add_icon() {
  auto data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = wm_tray_icon;
  data.hIcon = icon_;
  copy_text(data.szTip, tooltip_);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    auto error = make_error(ErrorKind::unavailable, "Shell_NotifyIconW add: " + last_error_text());
    if (retries_left_ > 0 && !retrying_) retrying_ = SetTimer(hwnd_, add_retry_timer, add_retry_ms, nullptr) != 0;
    return error;
  }
  added_ = true;
  stop_retrying();
  return ok();
}

void Win32Tray::stop_retrying() {
  if (retrying_) KillTimer(hwnd_, add_retry_timer);
  retrying_ = false;
}

void Win32Tray::retry_add() {
  if (!wanted_ || added_ || retries_left_ <= 0) return stop_retrying();
  --retries_left_;
  if (retries_left_ == 0) stop_retrying();  // TaskbarCreated still adds it
  if (add_icon()) log_line("[tray] the icon was added");
}

Status Win32Tray::set_menu(const Menu& menu) {
  // The native menu is built each time it opens, so replacing is enough.
  options_.menu = menu;
  return ok();
}

Status Win32Tray::set_visible(bool visible) {
  wanted_ = visible;
  if (visible == added_) return ok();
  if (visible) {
    retries_left_ = add_retries;
    return add_icon();
  }
  stop_retrying();
  auto data = icon_data(0);
  if (!Shell_NotifyIconW(NIM_DELETE, &data))
    return make_error(ErrorKind::platform, "Shell_NotifyIconW delete: " + last_error_text());
  added_ = false;
  return ok();
}

Status Win32Tray::set_badge(const std::string& text, const std::string& tooltip_line) {
  if (text != badge_) {
    int size = GetSystemMetrics(SM_CXSMICON);
    HICON plain = load_app_icon(options_.icon.ico, size);
    HICON next = text.empty() ? plain : draw_badge_icon(plain, size, text, badge_layout(size, text));
    if (next != plain) DestroyIcon(plain);
    if (!next) return make_error(ErrorKind::platform, "tray badge: the icon could not be drawn");
    if (icon_) DestroyIcon(icon_);
    icon_ = next;
    badge_ = text;
  }
  // Windows shows the tooltip's line break.
  tooltip_ = widen(tooltip_line.empty() ? options_.tooltip : options_.tooltip + "\n" + tooltip_line);
  if (!added_) return ok();  // shown with the icon when it is added
  auto data = icon_data(NIF_ICON | NIF_TIP);
  data.hIcon = icon_;
  copy_text(data.szTip, tooltip_);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data))
    return make_error(ErrorKind::platform, "Shell_NotifyIconW badge: " + last_error_text());
  return ok();
}

Status Win32Tray::show_balloon(const std::string& title, const std::string& body, std::function<void(bool)> on_end) {
  if (!added_) return make_error(ErrorKind::unavailable, "tray icon is not shown");
  auto data = icon_data(NIF_INFO);
  copy_text(data.szInfoTitle, widen(title));
  copy_text(data.szInfo, widen(body));
  data.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data))
    return make_error(ErrorKind::platform, "Shell_NotifyIconW balloon: " + last_error_text());
  // One balloon at a time: the one shown before has gone.
  end_balloon(false);
  balloon_end_ = std::move(on_end);
  return ok();
}

void Win32Tray::end_balloon(bool clicked) {
  auto on_end = std::move(balloon_end_);
  balloon_end_ = nullptr;
  if (on_end) on_end(clicked);
}

void Win32Tray::track_menu() {
  if (options_.menu.empty()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  // Command ids are the item's position + 1 (0 means nothing was chosen).
  for (std::size_t i = 0; i < options_.menu.size(); ++i) {
    const auto& item = options_.menu[i];
    if (item.kind == MenuItemKind::separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (!item.enabled) flags |= MF_GRAYED;
    if (item.kind == MenuItemKind::check && item.checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, i + 1, widen(item.label).c_str());
  }
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close on a click elsewhere.
  SetForegroundWindow(hwnd_);
  auto chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, hwnd_, nullptr));
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == 0 || chosen > options_.menu.size()) return;
  const auto& item = options_.menu[chosen - 1];
  if (item.enabled && options_.on_menu) options_.on_menu(item.id);
}

void Win32Tray::on_icon_message(UINT mouse_message) {
  switch (mouse_message) {
    case NIN_BALLOONUSERCLICK: end_balloon(true); return;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE: end_balloon(false); return;
    default: break;
  }
  if (mouse_message == WM_MOUSEMOVE || (mouse_message >= WM_LBUTTONDOWN && mouse_message <= WM_MBUTTONDBLCLK)) {
    if (options_.on_icon) options_.on_icon(icon_event(mouse_message));
  }
  bool open_menu = mouse_message == WM_RBUTTONUP || mouse_message == WM_CONTEXTMENU ||
                   (options_.menu_on_left_click && mouse_message == WM_LBUTTONUP);
  if (open_menu) track_menu();
}

LRESULT CALLBACK Win32Tray::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (msg == wm_tray_icon && LOWORD(lp) != 0) {
      self->on_icon_message(LOWORD(lp));
      return 0;
    }
    // Explorer started or restarted: its new notification area knows no icons yet.
    if (msg == self->taskbar_created_ && self->taskbar_created_ != 0 && self->wanted_) {
      self->added_ = false;
      self->retries_left_ = add_retries;
      if (self->add_icon())
        log_line("[tray] the icon was added to the new taskbar");
      else
        log_line("[tray] the new taskbar refused the icon; trying again");
      return 0;
    }
    if (msg == WM_TIMER && wp == add_retry_timer) {
      self->retry_add();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace ostrel::platform::win32
