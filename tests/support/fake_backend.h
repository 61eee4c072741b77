// In-memory backend for unit tests of the portable code. It runs a real UI
// thread with a task queue, so posting and waiting behave as in the product,
// and it records every call. Window and tray calls made off the UI thread are
// counted as violations, which tests check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"

namespace ostrel::testing {

// The interface it stands in for, by the names the backends use.
using platform::ActionNotification;
using platform::App;
using platform::Backend;
using platform::BackendOptions;
using platform::CookieSetOutcome;
using platform::CookieStepError;
using platform::CookieToSet;
using platform::EngineCookie;
using platform::FindStep;
using platform::LoadFailure;
using platform::Menu;
using platform::NavigationDecision;
using platform::PageLoadKind;
using platform::Rgba;
using platform::SealState;
using platform::Tray;
using platform::TrayOptions;
using platform::Window;
using platform::WindowOptions;

class FakeBackend;

class FakeWindow : public Window {
 public:
  FakeWindow(FakeBackend& backend, WindowOptions options);
  const std::string& label() const override { return options.label; }

  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Result<bool> is_maximized() override;
  Status set_focus() override;
  Status set_always_on_top(bool on) override;
  Status set_decorations(bool on) override;
  Status set_shadow(bool on) override;
  Status set_background_color(Rgba color) override;
  Status set_webview_background_color(Rgba color) override;
  Status destroy() override;
  Status set_opacity(double value) override;
  Status bring_to_front() override;
  void* native_handle() override { return this; }

  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_zoom(double factor) override;
  Status print() override;
  Status find_in_page(FindStep step) override;
  Status go_back() override;
  Status set_title(const std::string& text) override;
  Status set_spell_checking_languages(const std::vector<std::string>& languages) override;
  Status go_forward() override;
  void get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) override;
  void set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) override;
  void delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) override;
  void clear_browsing_data(std::function<void(Status)> done) override;
  bool reports_cookie_changes() const override { return reports_changes.load(); }

  // Test side: drive the handlers as the engine would (call on the UI thread,
  // e.g. through FakeBackend::run_on_ui).
  NavigationDecision fire_navigation(const std::string& url);
  void fire_page_load(const std::string& url, PageLoadKind kind);
  void fire_load_failed(const LoadFailure& failure);
  void fire_main_response(const std::string& url, int status);
  // The page of the application origin the window would show for `path`.
  std::optional<std::string> app_page(std::string_view path);
  // A page or server puts this cookie into the jar (replacing one of the
  // same name, domain and path); the change is reported where that is on.
  void page_sets_cookie(EngineCookie cookie);

  // Cookie changes are reported to on_cookies_changed, as some engines do.
  std::atomic<bool> reports_changes{false};

  // Everything below is guarded by `mutex`.
  std::mutex mutex;
  WindowOptions options;
  std::optional<std::uint8_t> alpha;  // the opacity as the system would blend it
  bool blends = true;                 // false: no compositor, set_opacity is refused
  bool visible = false, minimized = false, maximized = false, focused = false;
  bool always_on_top = false, decorations = true, shadow = false, destroyed = false;
  std::optional<Rgba> background, webview_background;
  std::string url;
  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  double zoom = 1.0;
  bool has_find_bar = true;        // false: an engine whose own find takes the keys
  std::vector<std::string> calls;  // "show", "hide", "set_always_on_top:true", ...
  std::vector<EngineCookie> jar;
  std::optional<std::string> cookie_list_error;               // get_cookies fails with this
  std::optional<std::string> cookie_store_error;              // set_cookies fails as a whole
  std::map<std::string, CookieStepError> cookie_step_errors;  // by cookie name
  bool drop_set_cookies = false;                              // never answer set_cookies (wait timeouts)
  bool set_cookies_keeps_nothing = false;                     // answer success but keep nothing
  int clear_browsing_data_calls = 0;
  // Cookie calls named here are parked until release_held(), so that tests
  // can order other work in between: "get_cookies" reads the jar at once and
  // answers late; "set_cookies" changes the jar and answers only then.
  std::set<std::string> hold_calls;
  std::size_t held_count();
  void release_held();  // any thread; runs the parked calls in order

 private:
  void record(std::string call);
  void forget_locked(const EngineCookie& cookie);  // the jar's cookie of that name, domain and path
  void report_cookie_change();
  bool park(const std::string& call, std::function<void()> work);
  void get_cookies_now(std::function<void(Result<std::vector<EngineCookie>>)> done);
  void set_cookies_now(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done);
  std::vector<std::function<void()>> held_;
  FakeBackend& backend_;
};

class FakeTray : public Tray {
 public:
  FakeTray(FakeBackend& backend, TrayOptions options);
  const std::string& id() const override { return options.id; }
  Status set_menu(const Menu& menu) override;
  Status set_visible(bool visible) override;
  bool shown_by_host() const override { return hosted; }
  Status set_badge(const std::string& text, const std::string& tooltip_line) override;

  std::mutex mutex;
  std::string badge, tooltip_line;  // as the last set_badge left them
  std::atomic<bool> hosted{true};
  TrayOptions options;
  bool visible = true;
  int menu_sets = 0;

 private:
  FakeBackend& backend_;
};

class FakeBackend : public Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  Result<bool> init(App& app, const BackendOptions& options) override;
  int run() override;
  void quit(int code) override;
  Status post(std::function<void()> task) override;
  bool on_ui_thread() const override;

  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  Result<std::shared_ptr<Tray>> create_tray(const TrayOptions& options) override;
  Status notify(const std::string& title, const std::string& body) override;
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
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;
  SealState seal_state() override { return seal.load(); }
  bool network_available() override { return has_network.load(); }
  std::vector<std::string> spelling_dictionaries() override {
    std::lock_guard l(mutex);
    return dictionaries;
  }

  // --- test side -------------------------------------------------------------
  // Runs fn on the UI thread and waits for it.
  void run_on_ui(std::function<void()> fn);
  // Waits until every task posted so far has run.
  void drain();
  std::shared_ptr<FakeWindow> window(const std::string& label);
  std::shared_ptr<FakeTray> tray(const std::string& id);
  void second_instance(std::vector<std::string> args, std::string cwd);
  void note_violation(const std::string& what);
  // The user chooses `action` on the notification at `index` of
  // action_notifications, as the desktop reports it: on the UI thread, once,
  // and only an action the notification offered (else a violation).
  void choose_action(std::size_t index, const std::string& action);
  // The application this backend was initialised for (nullptr before init).
  App* app() const { return app_; }

  std::mutex mutex;                     // guards the fields below
  std::vector<std::string> violations;  // UI-thread-only calls made elsewhere
  std::vector<std::pair<std::string, std::string>> notifications;
  // Protection at rest as a keyring gives it: while not ready, protect and
  // unprotect fail as the real facility does. Ready, it prefixes the bytes
  // with sealed_marker (none: bytes unchanged) and unprotect wants it back.
  std::atomic<SealState> seal{SealState::ready};
  std::string sealed_marker;
  std::vector<std::pair<std::string, std::string>> message_boxes;
  std::vector<std::pair<std::string, std::string>> startup_failures;  // title, text
  // Runs in report_startup_failure, while this backend still exists (it goes
  // with the App when the failed build returns).
  std::function<void(const FakeBackend&)> on_startup_failure;
  std::vector<std::string> opened_urls;
  std::vector<ActionNotification> action_notifications;  // also listed in `notifications`
  std::vector<std::filesystem::path> shown_in_folder, opened_paths;
  std::optional<std::string> show_in_folder_error;  // set: no file manager answers
  std::vector<std::pair<bool, std::vector<std::string>>> launch_at_login_calls;
  bool launch_at_login = false;
  std::optional<int> exit_code;                    // set by quit()
  std::function<void(int)> on_quit;                // runs in quit(), while the App and this backend still exist
  std::atomic<bool> running{false};                // run() entered: the App has its run-event handler
  std::optional<std::filesystem::path> roaming;    // nullopt: "no such folder" error
  std::optional<std::filesystem::path> downloads;  // nullopt: error
  std::optional<std::string> create_window_error, create_tray_error;
  bool refuse_posts = false;
  bool other_instance_running = false;
  std::optional<std::string> init_error;  // init fails with it, as without a display
  std::atomic<bool> has_network{true};
  std::vector<std::string> dictionaries;  // what spelling_dictionaries() answers
  BackendOptions options;

 private:
  void ui_loop();

  App* app_ = nullptr;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::map<std::string, std::shared_ptr<FakeTray>> trays_;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  int busy_ = 0;
  std::condition_variable idle_cv_;

  std::mutex exit_mutex_;
  std::condition_variable exit_cv_;
  std::thread ui_thread_;
  std::thread::id ui_id_;
  std::thread::id init_thread_;  // the thread that built the app (the main thread)
};

}  // namespace ostrel::testing
