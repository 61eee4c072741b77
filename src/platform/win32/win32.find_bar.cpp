#include "win32.find_bar.h"

#include <algorithm>
#include <cmath>

#include "core/diag_log.h"
#include "platform/translation.h"
#include "win32.keys.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {
namespace {

constexpr wchar_t bar_class[] = L"OstrelFindBar";
constexpr int id_field = 1, id_previous = 2, id_next = 3, id_close = 4;
constexpr UINT em_setcuebanner = 0x1501;  // ECM_FIRST + 1: comctl32's edit controls show it

// Logical pixels (96 DPI).
constexpr int padding = 4, gap = 2, field_width = 200, count_width = 96, button_width = 28, control_height = 26;
constexpr int right_margin = 16, top_gap = 6;
constexpr int bar_width = padding + field_width + count_width + 3 * button_width + 4 * gap + padding;
constexpr int bar_height = padding + control_height + padding;
// The field's colour while its text is not on the page.
constexpr COLORREF none_found_color = RGB(255, 221, 221);

// Edit controls share one window procedure: the field's own, under ours.
WNDPROC edit_procedure = nullptr;

bool held(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

Status system_error(const char* what) {
  return make_error(ErrorKind::platform, std::string(what) + ": " + last_error_text());
}

std::string window_text(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return narrow(text.c_str());
}

}  // namespace

FindBarWindow::FindBarWindow(HWND parent, FindEngine& engine, double top_margin, Hooks hooks)
    : parent_(parent), top_margin_(top_margin), hooks_(std::move(hooks)), bar_(engine, *this) {}

Result<std::unique_ptr<FindBarWindow>> FindBarWindow::create(HWND parent, FindEngine& engine, double top_margin,
                                                             Hooks hooks) {
  std::unique_ptr<FindBarWindow> made(new FindBarWindow(parent, engine, top_margin, std::move(hooks)));
  if (auto controls = made->make_controls(); !controls) return controls.error();
  return made;
}

Status FindBarWindow::make_controls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &FindBarWindow::bar_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = bar_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return system_error("RegisterClassExW");

  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, bar_class, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                          parent_, nullptr, instance, this);
  if (!hwnd_) return system_error("CreateWindowExW find bar");
  auto child = [&](const wchar_t* cls, const std::string& text, DWORD style, int id) {
    return CreateWindowExW(0, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, hwnd_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  field_ = child(L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, id_field);
  count_ = child(L"STATIC", "", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0);
  // Owner-drawn: an arrow on the button, its name for screen readers.
  previous_ = child(L"BUTTON", translate("Previous match (Shift+F3)"), BS_OWNERDRAW, id_previous);
  next_ = child(L"BUTTON", translate("Next match (F3)"), BS_OWNERDRAW, id_next);
  close_ = child(L"BUTTON", translate("Close (Escape)"), BS_OWNERDRAW, id_close);
  if (!field_ || !count_ || !previous_ || !next_ || !close_) return system_error("CreateWindowExW find bar control");
  SendMessageW(field_, em_setcuebanner, TRUE, reinterpret_cast<LPARAM>(widen(translate("Find in page")).c_str()));
  SetWindowLongPtrW(field_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  auto previous_procedure =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(field_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&field_proc)));
  if (!edit_procedure) edit_procedure = previous_procedure;
  none_found_brush_ = CreateSolidBrush(none_found_color);
  return ok();
}

FindBarWindow::~FindBarWindow() {
  if (field_ && IsWindow(field_)) SetWindowLongPtrW(field_, GWLP_USERDATA, 0);
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
  if (none_found_brush_) DeleteObject(none_found_brush_);
}

LRESULT CALLBACK FindBarWindow::bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<FindBarWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT FindBarWindow::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: command(LOWORD(wp), HIWORD(wp)); return 0;
    case WM_DRAWITEM: draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    case WM_CTLCOLOREDIT:
      if (!none_found_) break;
      SetBkColor(reinterpret_cast<HDC>(wp), none_found_color);
      return reinterpret_cast<LRESULT>(none_found_brush_);
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
      SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT frame;
      GetClientRect(hwnd, &frame);
      FrameRect(dc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      field_ = nullptr;
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void FindBarWindow::command(int id, int code) {
  if (id == id_field) {
    if (code == EN_CHANGE) log_failure(bar_.field_changed(window_text(field_)), "[find] search");
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case id_previous:
    case id_next:
      log_failure(bar_.run(id == id_next ? FindStep::next : FindStep::previous), "[find] step");
      // The click took the focus; typing goes on in the field.
      if (bar_.shown()) SetFocus(field_);
      break;
    case id_close: log_failure(bar_.run(FindStep::close), "[find] close"); break;
    default: break;
  }
}

LRESULT CALLBACK FindBarWindow::field_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<FindBarWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (msg == WM_KEYDOWN && self->handle_field_key(wp)) return 0;
    if (msg == WM_CHAR && self->swallow_char_) {
      self->swallow_char_ = false;
      return 0;
    }
  }
  return CallWindowProcW(edit_procedure, hwnd, msg, wp, lp);
}

// Enter and Escape are the bar's; a key with Ctrl or a function key may be
// one of the window's shortcuts, as over the page. A key taken may end
// with the window gone (Ctrl+Q): nothing of `this` is touched after it.
bool FindBarWindow::handle_field_key(WPARAM virtual_key) {
  swallow_char_ = false;
  KeyPress key;
  key.shift = held(VK_SHIFT);
  key.ctrl = held(VK_CONTROL);
  key.alt = held(VK_MENU);
  key.super = held(VK_LWIN) || held(VK_RWIN);
  key.key = key_name(static_cast<UINT>(virtual_key), key.shift);
  if (key.key.empty()) return false;
  swallow_char_ = true;
  if (bar_.field_key(key)) return true;
  bool function_key = virtual_key >= VK_F1 && virtual_key <= VK_F24;
  if (key.ctrl || function_key) {
    auto on_key = hooks_.on_key;
    if (on_key && on_key(key)) return true;
  }
  swallow_char_ = false;
  return false;
}

void FindBarWindow::draw_button(const DRAWITEMSTRUCT& item) const {
  const wchar_t* glyph = item.CtlID == id_previous ? L"\u2191" : item.CtlID == id_next ? L"\u2193" : L"\u00d7";
  bool pressed = (item.itemState & ODS_SELECTED) != 0;
  RECT area = item.rcItem;
  FillRect(item.hDC, &area, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ before = SelectObject(item.hDC, font_);
  DrawTextW(item.hDC, glyph, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(item.hDC, before);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &area);
}

// The message font at the window's DPI, and every size with it.
void FindBarWindow::apply_dpi(UINT dpi) {
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  if (dpi == dpi_ && font_) return;
  dpi_ = dpi;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  HFONT font = nullptr;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  // Without one the controls keep the system font: still readable.
  if (!font) return;
  for (HWND control : {field_, count_, previous_, next_, close_})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (font_) DeleteObject(font_);
  font_ = font;
}

void FindBarWindow::place(const RECT& content, UINT dpi) {
  content_ = content;
  apply_dpi(dpi);
  layout();
}

void FindBarWindow::layout() {
  if (!hwnd_) return;
  auto px = [this](int logical) { return MulDiv(logical, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI); };
  int width = px(bar_width), height = px(bar_height);
  int x = std::max(content_.left, content_.right - px(right_margin) - width);
  int y = content_.top + px(static_cast<int>(std::lround(top_margin_)) + top_gap);
  SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  int left = px(padding), top = px(padding), tall = px(control_height);
  auto put = [&](HWND control, int logical_width) {
    int wide = px(logical_width);
    MoveWindow(control, left, top, wide, tall, TRUE);
    left += wide + px(gap);
  };
  put(field_, field_width);
  put(count_, count_width);
  put(previous_, button_width);
  put(next_, button_width);
  put(close_, button_width);
}

void FindBarWindow::show_bar(bool shown) {
  if (!hwnd_) return;
  if (!shown) {
    ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  layout();
  // Above the web view's own window.
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void FindBarWindow::focus_field() {
  if (!field_) return;
  SetFocus(field_);
  SendMessageW(field_, EM_SETSEL, 0, -1);
}

void FindBarWindow::focus_page() {
  if (hooks_.focus_page) hooks_.focus_page();
}

void FindBarWindow::show_count(const std::string& text, bool none_found) {
  if (!count_) return;
  SetWindowTextW(count_, widen(text).c_str());
  if (none_found != none_found_) {
    none_found_ = none_found;
    InvalidateRect(field_, nullptr, TRUE);
  }
}

}  // namespace ostrel::platform::win32
