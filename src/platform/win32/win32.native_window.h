// The HWND behind a window, with the user32 calls the portable
// window-state code makes (extended style, layered alpha, show and restore).
#pragma once

#include <windows.h>

#include "platform/backend.h"

namespace ostrel::platform::win32 {

class Win32NativeWindow : public NativeWindow {
 public:
  explicit Win32NativeWindow(HWND hwnd) : hwnd_(hwnd) {}

  long long ex_style() override;
  bool set_ex_style(long long style) override;
  bool refresh_frame() override;
  bool set_layered_alpha(std::uint8_t alpha) override;
  bool is_iconic() override;
  void restore() override;
  void show() override;
  void hide() override;
  void set_foreground() override;
  void* handle() override { return hwnd_; }

 private:
  HWND hwnd_;
};

}  // namespace ostrel::platform::win32
