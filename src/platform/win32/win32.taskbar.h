// The unread count on a window's taskbar button: the badge as the button's
// overlay icon (ITaskbarList3::SetOverlayIcon), with "3 unread" as its
// description. The taskbar forgets the overlay when it makes the button
// anew (the window shown again, Explorer restarted): it is set again then.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>

#include "core/result.h"
#include "win32.com.h"

namespace ostrel::platform::win32 {

class TaskbarOverlay {
 public:
  TaskbarOverlay();
  ~TaskbarOverlay();
  TaskbarOverlay(const TaskbarOverlay&) = delete;
  TaskbarOverlay& operator=(const TaskbarOverlay&) = delete;

  // Shows `count` on `window`'s button; 0 clears it. UI thread.
  Status set_count(HWND window, std::int64_t count);
  // The message the taskbar sends when it has made `window`'s button.
  bool is_button_created(UINT message) const { return message == button_created_ && message != 0; }
  void button_created(HWND window);
  // The window is going: the taskbar list is released on its thread.
  void release() { list_.Reset(); }

 private:
  Status apply(HWND window);

  UINT button_created_ = 0;
  ComPtr<ITaskbarList3> list_;
  bool list_failed_ = false;
  std::int64_t count_ = 0;
  HICON icon_ = nullptr;
};

}  // namespace ostrel::platform::win32
