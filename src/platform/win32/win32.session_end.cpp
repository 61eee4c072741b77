#include "win32.session_end.h"

#include <windows.h>

#include <algorithm>

namespace ostrel::platform::win32 {
namespace {

// The save on the way out has 5 seconds; a little more covers its hand-over.
constexpr ULONGLONG session_end_limit_ms = 6000;

}  // namespace

void save_before_session_end(App& app) {
  if (!app.exit_under_way()) app.request_exit(0);
  const ULONGLONG deadline = GetTickCount64() + session_end_limit_ms;
  while (!app.exit_under_way()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the event loop
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (app.exit_under_way()) return;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

}  // namespace ostrel::platform::win32
