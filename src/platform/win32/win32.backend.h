// The Win32 + WebView2 backend. The UI thread is the thread that called
// init(); it owns a message-only window that receives posted tasks and the
// single-instance hand-over.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/app.h"
#include "win32.network_watch.h"

namespace ostrel::platform::win32 {

class Win32Tray;
class Win32Window;

class Win32Backend : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  Result<bool> init(App& app, const BackendOptions& options) override;
  int run() override;
  void quit(int code) override;
  Status post(std::function<void()> task) override;
  bool on_ui_thread() const override;

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  Result<std::shared_ptr<Tray>> create_tray(const TrayOptions& options) override;

  Status notify(const std::string& title, const std::string& body) override;
  Status set_unread_count(std::int64_t count) override;
  // A page's notification as the tray's balloon; `on_end` hears once whether
  // it was clicked (true) or went away unclicked (false).
  Status show_notification(const std::string& title, const std::string& body, std::function<void(bool)> on_end);
  // No buttons on a balloon: a click on it is the "default" action.
  Status notify_with_actions(const ActionNotification& note) override;
  // Explorer's window of the folder with the file selected.
  void show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done) override;
  Status open_path(const std::filesystem::path& path) override;
  Status open_with_default_handler(const std::string& url) override;
  Status set_launch_at_login(bool enabled, const std::vector<std::string>& args) override;
  Result<bool> launch_at_login_enabled() override;
  Status message_box(const std::string& title, const std::string& body) override;
  // An error box of its own: the program has no console for its fatal line.
  void report_startup_failure(const std::string& title, const std::string& text) override;
  Result<std::filesystem::path> roaming_data_dir() override;
  Result<std::filesystem::path> downloads_dir() override;
  bool network_available() override;
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;

  // The name of this program's value under the Run key.
  static std::wstring autostart_value_name();

 private:
  static LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void run_posted_tasks();
  void receive_hand_over(const COPYDATASTRUCT& data);
  void watch_network();

  App* app_ = nullptr;
  BackendOptions options_;
  DWORD ui_thread_ = 0;
  HWND message_window_ = nullptr;
  HANDLE instance_mutex_ = nullptr;
  bool com_initialized_ = false;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = true;  // no event loop to post to (before init, after run)

  std::unique_ptr<NetworkWatch> network_watch_;  // while the loop runs

  std::vector<std::weak_ptr<Win32Tray>> trays_;
  std::vector<std::weak_ptr<Win32Window>> windows_;
};

}  // namespace ostrel::platform::win32
