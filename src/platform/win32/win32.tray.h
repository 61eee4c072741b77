// The notification-area icon (Shell_NotifyIconW) with its popup menu.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/backend.h"

namespace ostrel::platform::win32 {

class Win32Tray : public Tray {
 public:
  static Result<std::shared_ptr<Win32Tray>> create(const TrayOptions& options);
  ~Win32Tray() override;

  const std::string& id() const override { return options_.id; }
  Status set_menu(const Menu& menu) override;
  Status set_visible(bool visible) override;

  Status show_balloon(const std::string& title, const std::string& body);
  // Opens the menu at the pointer and returns after it closed (the chosen
  // item's handler has run by then).
  void track_menu();
  HWND owner_window() const { return hwnd_; }

 private:
  explicit Win32Tray(const TrayOptions& options);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void on_icon_message(UINT mouse_message);
  NOTIFYICONDATAW icon_data(UINT flags) const;
  Status add_icon();

  TrayOptions options_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool visible_ = false;
  UINT taskbar_created_ = 0;
};

}  // namespace ostrel::platform::win32
