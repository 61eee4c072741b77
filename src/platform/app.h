// The application handle: portable logic over one Backend. It owns the UI
// task queue access, exit requests, windows, trays and the registered
// facilities; what the layers above keep lives in objects of their own.
// Reached from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "core/signal.h"

namespace ostrel::platform {

class App;

using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(App&, Window&, WindowEvent&)>;
using AppPageLoadHook = std::function<void(App&, Window&, const std::string& url, PageLoadKind)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

// Collects facilities and hooks, then builds the App over a backend.
class AppBuilder {
 public:
  AppBuilder& args(std::vector<std::string> args);
  AppBuilder& identifier(std::string app_identifier);
  AppBuilder& default_icon(Icon icon);
  AppBuilder& opener();
  AppBuilder& single_instance(std::function<void(App&, std::vector<std::string>, std::string)> callback);
  AppBuilder& autostart(std::vector<std::string> launch_args);
  AppBuilder& notifications();
  AppBuilder& page_load_hook(AppPageLoadHook hook);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& window_event_hook(WindowEventHook hook);
  AppBuilder& test_trust_cert(std::string pem_path);
  // Called once when init or setup fails, with the backend (still alive) and
  // the failure's one line, before build returns that failure.
  AppBuilder& on_startup_failure(std::function<void(Backend&, const std::string& cause)> hook);

  // Creates the app, initialises the backend and runs the setup hook.
  // A value of nullptr means another instance took over this launch.
  Result<std::unique_ptr<App>> build(std::unique_ptr<Backend> backend);

 private:
  friend class App;
  std::vector<std::string> args_;
  std::string identifier_;
  std::optional<Icon> icon_;
  bool opener_ = false;
  std::function<void(App&, std::vector<std::string>, std::string)> single_instance_;
  std::optional<std::vector<std::string>> autostart_args_;
  bool notifications_ = false;
  AppPageLoadHook page_load_hook_;
  SetupHook setup_;
  std::vector<WindowEventHook> window_event_hooks_;
  std::string trust_cert_;
  std::function<void(Backend&, const std::string&)> startup_failure_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // --- Reaching the UI thread: from any thread ------------------------------
  Status post(std::function<void()> task);
  bool on_ui_thread() const;

  // Runs fn on the UI thread and waits at most `timeout` for its result
  // (directly when already on the UI thread). Errors: the hand-over failed,
  // or no answer came in time.
  template <class F>
  auto call_on_ui(F fn, std::chrono::milliseconds timeout = std::chrono::seconds(20))
      -> Result<std::invoke_result_t<F>>;

  // Like call_on_ui for engine operations that answer through a callback.
  // fn receives a function to call with the answer (on any thread).
  template <class T>
  Result<T> call_on_ui_async(std::function<void(std::function<void(T)>)> fn,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // --- Run loop and exit ---------------------------------------------------
  int run(RunEventHandler handler);
  // Posts an exit request to the event loop; when that is impossible, ends
  // the process with `code` at once.
  void exit(int code);
  // Backends call this on the UI thread for exit requests of their own.
  void request_exit(int code);
  // True once an exit request has been let through, so the event loop is
  // ending (a held request turns true only after its save).
  bool exit_under_way() const { return exit_under_way_; }

  // --- Windows and tray ----------------------------------------------------
  Result<std::shared_ptr<Window>> create_window(WindowOptions options);
  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  void forget_window(std::string_view label);  // after destroy
  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options);
  std::shared_ptr<Tray> tray_by_id(std::string_view id) const;
  const std::optional<Icon>& default_window_icon() const { return icon_; }
  // Backends deliver window events through here (UI thread).
  void dispatch_window_event(Window& window, WindowEvent& event);

  // --- Facilities: nullptr / false when not registered ---------------------
  bool has_opener() const { return builder_.opener_; }
  bool has_autostart() const { return builder_.autostart_args_.has_value(); }
  bool has_notifications() const { return builder_.notifications_; }
  Status open_with_default_handler(const std::string& url);
  Status set_launch_at_login(bool enabled);
  Result<bool> launch_at_login_enabled();
  Status notify(const std::string& title, const std::string& body);
  Status notify(const ActionNotification& note);
  // Show a file in its folder, open a file or folder: the opener facility.
  void show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done);
  Status open_path(const std::filesystem::path& path);
  Status message_box(const std::string& title, const std::string& body);  // UI thread
  Result<std::filesystem::path> roaming_data_dir();
  Result<std::filesystem::path> downloads_dir();
  std::vector<std::string> spelling_dictionaries() { return backend_->spelling_dictionaries(); }
  Result<std::string> protect(std::string_view plain);
  Result<std::string> unprotect(std::string_view sealed);
  SealState seal_state();  // never prompts

  // What the system tells of the machine, raised by the backend on the UI
  // thread: the network changed (came back, went away, another one), and the
  // machine woke from suspend.
  Signal<> network_changed;
  Signal<> resumed;
  bool network_available() { return backend_->network_available(); }  // UI thread

  const std::vector<std::string>& args() const { return builder_.args_; }
  const std::string& identifier() const { return builder_.identifier_; }
  Backend& backend() { return *backend_; }  // escape hatch to native objects

 private:
  friend class AppBuilder;
  App(AppBuilder builder, std::unique_ptr<Backend> backend);
  void handle_exit_request(int code);

  AppBuilder builder_;
  std::unique_ptr<Backend> backend_;
  std::optional<Icon> icon_;
  RunEventHandler run_handler_;
  std::atomic<bool> exit_under_way_{false};

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::vector<std::shared_ptr<Tray>> trays_;
};

// --- template definitions ------------------------------------------------------

template <class F>
auto App::call_on_ui(F fn, std::chrono::milliseconds timeout) -> Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    auto r = call_on_ui(
        [fn = std::move(fn)]() mutable {
          fn();
          return true;
        },
        timeout);
    if (!r) return r.error();
    return {};
  } else {
    if (on_ui_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    auto posted = post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    if (!posted) return make_error(ErrorKind::unavailable, "run on main thread: " + posted.message());
    if (future.wait_for(timeout) != std::future_status::ready)
      return make_error(ErrorKind::timed_out, "timed out waiting for the main thread");
    return future.get();
  }
}

template <class T>
Result<T> App::call_on_ui_async(std::function<void(std::function<void(T)>)> fn, std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<T>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto future = promise->get_future();
  auto reply = [promise, answered](T value) {
    if (!answered->exchange(true)) promise->set_value(std::move(value));
  };
  // Waiting on the UI thread for an answer that the UI thread delivers
  // would never end.
  if (on_ui_thread()) return make_error(ErrorKind::invalid_input, "cannot wait for the main thread on the main thread");
  auto posted = post([fn = std::move(fn), reply]() mutable { fn(reply); });
  if (!posted) return make_error(ErrorKind::unavailable, "run on main thread: " + posted.message());
  if (future.wait_for(timeout) != std::future_status::ready)
    return make_error(ErrorKind::timed_out, "timed out waiting for the main thread");
  return future.get();
}

}  // namespace ostrel::platform
