// The Linux backend: GTK 3 main loop on the main thread, one GApplication
// as the single-instance guard, WebKitGTK web views, a StatusNotifierItem tray.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "../app.h"
#include "gtk.engine_choice.h"
#include "gtk.secret_seal.h"

namespace ostrel::platform::gtk {

class GtkBackend : public Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

  Result<bool> init(App& app, const BackendOptions& options) override;
  int run() override;
  void quit(int code) override;
  Status post(std::function<void()> task) override;
  bool on_ui_thread() const override;

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  Result<std::shared_ptr<Tray>> create_tray(const TrayOptions& options) override;

  Status notify(const std::string& title, const std::string& body) override;
  Status set_unread_count(std::int64_t count) override;
  Status notify_with_actions(const ActionNotification& note) override;
  void show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done) override;
  Status open_path(const std::filesystem::path& path) override;
  Status open_with_default_handler(const std::string& url) override;
  Status set_launch_at_login(bool enabled, const std::vector<std::string>& args) override;
  Result<bool> launch_at_login_enabled() override;
  Status message_box(const std::string& title, const std::string& body) override;
  void report_startup_failure(const std::string& title, const std::string& text) override;
  Result<std::filesystem::path> roaming_data_dir() override;
  Result<std::filesystem::path> downloads_dir() override;
  std::vector<std::string> spelling_dictionaries() override;
  bool network_available() override;
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;
  SealState seal_state() override;

  App& app() { return *app_; }
  // Connects to the notification service once; false when there is none.
  bool notify_ready();
  const BackendOptions& options() const { return options_; }
  // Decided and logged before the first web view; UI thread.
  const EngineTuning& engine_tuning();

 private:
  static gint on_command_line(GApplication* application, GApplicationCommandLine* command_line, gpointer self);
  std::filesystem::path autostart_file() const;
  std::filesystem::path instance_lock_file() const;
  void tell_another_copy_runs();

  App* app_ = nullptr;
  BackendOptions options_;
  GApplication* application_ = nullptr;
  std::thread::id ui_thread_;
  std::atomic<bool> loop_over_{false};   // posting fails from here on
  std::atomic<bool> quit_early_{false};  // quit() came before run()
  std::atomic<int> exit_code_{0};
  bool notify_ready_ = false;
  std::unique_ptr<SecretSeal> seal_;  // made at init, for the application identifier
  std::optional<EngineTuning> engine_tuning_;
};

}  // namespace ostrel::platform::gtk
