#include "win32.window_intents.h"

#include <string>

#include "platform/window_opacity.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {
namespace {

bool set_ex_style(HWND hwnd, LONG_PTR style) {
  // A previous value of 0 is ambiguous; the last error tells.
  SetLastError(0);
  LONG_PTR previous = SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style);
  return previous != 0 || GetLastError() == 0;
}

bool refresh_frame(HWND hwnd) {
  return SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED) != FALSE;
}

Status system_error(const char* what) {
  return make_error(ErrorKind::platform, std::string(what) + ": " + last_error_text());
}

}  // namespace

Status set_window_opacity(HWND hwnd, double value) {
  auto alpha = opacity_to_alpha(value);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  bool layered = (style & WS_EX_LAYERED) != 0;
  if (alpha == 255) {
    // The opaque style shows at the next frame anyway.
    if (layered && set_ex_style(hwnd, style & ~static_cast<LONG_PTR>(WS_EX_LAYERED))) (void)refresh_frame(hwnd);
    return ok();
  }
  if (!layered) {
    if (!set_ex_style(hwnd, style | WS_EX_LAYERED)) return system_error("SetWindowLongPtrW");
    (void)refresh_frame(hwnd);  // the new style shows at the next frame anyway
  }
  if (!SetLayeredWindowAttributes(hwnd, 0, alpha, LWA_ALPHA)) return system_error("SetLayeredWindowAttributes");
  return ok();
}

void bring_window_to_front(HWND hwnd) {
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  // May be refused to a program in the background; the caller's brief
  // always-on-top lifts the window then.
  SetForegroundWindow(hwnd);
}

}  // namespace ostrel::platform::win32
