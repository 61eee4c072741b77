#include "win32.native_window.h"

namespace ostrel::platform::win32 {

long long Win32NativeWindow::ex_style() { return GetWindowLongPtrW(hwnd_, GWL_EXSTYLE); }

bool Win32NativeWindow::set_ex_style(long long style) {
  // A previous value of 0 is ambiguous; the last error tells.
  SetLastError(0);
  LONG_PTR previous = SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(style));
  return previous != 0 || GetLastError() == 0;
}

bool Win32NativeWindow::refresh_frame() {
  // 0x37: SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED.
  return SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, 0x37) != FALSE;
}

bool Win32NativeWindow::set_layered_alpha(std::uint8_t alpha) {
  return SetLayeredWindowAttributes(hwnd_, 0, alpha, LWA_ALPHA) != FALSE;
}

bool Win32NativeWindow::is_iconic() { return IsIconic(hwnd_) != FALSE; }
void Win32NativeWindow::restore() { ShowWindow(hwnd_, SW_RESTORE); }
void Win32NativeWindow::show() { ShowWindow(hwnd_, SW_SHOW); }
void Win32NativeWindow::hide() { ShowWindow(hwnd_, SW_HIDE); }
void Win32NativeWindow::set_foreground() { SetForegroundWindow(hwnd_); }

}  // namespace ostrel::platform::win32
