// The notification-area icon (Shell_NotifyIconW) with its popup menu.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace ostrel::platform::win32 {

class Win32Tray : public Tray {
 public:
  static Result<std::shared_ptr<Win32Tray>> create(const TrayOptions& options);
  ~Win32Tray() override;

  const std::string& id() const override { return options_.id; }
  Status set_menu(const Menu& menu) override;
  Status set_visible(bool visible) override;
  // The badge drawn into the icon's lower right corner; the line under the
  // tooltip's name.
  Status set_badge(const std::string& text, const std::string& tooltip_line) override;
  // False until the notification area took the icon (it may refuse it while
  // the taskbar is not up yet): a window hidden meanwhile could not be found.
  bool shown_by_host() const override { return added_; }

  // `on_end` (may be empty) hears once: true when the balloon was clicked,
  // false when it timed out, was closed or gave way to the next one.
  Status show_balloon(const std::string& title, const std::string& body, std::function<void(bool)> on_end = {});
  // The program ends: a balloon still shown goes with the icon, and its
  // `on_end` hears false.
  void dismiss_balloon() { end_balloon(false); }
  // Opens the menu at the pointer and returns after it closed (the chosen
  // item's handler has run by then).
  void track_menu();
  HWND owner_window() const { return hwnd_; }
  HICON icon() const { return icon_; }
  const std::wstring& tooltip() const { return tooltip_; }

 private:
  explicit Win32Tray(const TrayOptions& options);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void on_icon_message(UINT mouse_message);
  void end_balloon(bool clicked);
  NOTIFYICONDATAW icon_data(UINT flags) const;
  Status add_icon();
  void retry_add();
  void stop_retrying();

  TrayOptions options_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  std::string badge_;
  std::wstring tooltip_;
  std::function<void(bool)> balloon_end_;
  bool wanted_ = false;  // the program wants the icon shown
  bool added_ = false;   // the notification area has it
  bool retrying_ = false;
  int retries_left_ = 0;
  UINT taskbar_created_ = 0;
};

}  // namespace ostrel::platform::win32
