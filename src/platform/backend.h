// The platform layer: what each backend (GTK/WebKitGTK, Win32/WebView2, and
// the in-memory fake for unit tests) implements. Backends translate; every
// decision lives in the portable code that calls them.
//
// Threading: Window and Tray methods run on the UI thread only. Portable code
// on other threads reaches them through App::post / App::call_on_ui.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "start_page.h"
#include "types.h"

namespace ostrel::platform {

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_shadow(bool on) = 0;
  virtual Status set_background_color(Rgba color) = 0;
  virtual Status set_webview_background_color(Rgba color) = 0;
  virtual Status destroy() = 0;
  // Whole-window opacity from 0 (clear) to 1 (opaque); values outside are
  // clamped, a value that is not a number is opaque. Error (unavailable):
  // the system cannot blend this window, so callers dim the page instead.
  virtual Status set_opacity(double value) = 0;
  // Restores a minimised window, shows it and asks the system for the
  // foreground (which it may refuse to a program in the background).
  virtual Status bring_to_front() = 0;
  // The system's window (HWND, GtkWindow*) for code that embeds or inspects
  // it; nullptr once destroyed.
  virtual void* native_handle() = 0;

  // Web view
  virtual Status navigate(const std::string& url) = 0;
  virtual Status eval(const std::string& script) = 0;  // top-level document; result ignored
  virtual Status set_zoom(double factor) = 0;          // page zoom, 1.0 = 100 %
  virtual Status print() = 0;  // the system's print dialog for the shown page; may run a nested loop
  // The window's title as task lists and window switchers show it. Error
  // (unavailable): this backend keeps the title it was made with.
  virtual Status set_title([[maybe_unused]] const std::string& text) {
    return make_error(ErrorKind::unavailable, "title: not offered here");
  }
  // Spell checking of editable fields from now on, in these dictionaries
  // (names as Backend::spelling_dictionaries gives them); off when empty.
  // Error (unavailable): the engine chooses its languages itself.
  virtual Status set_spell_checking_languages([[maybe_unused]] const std::vector<std::string>& languages) {
    return make_error(ErrorKind::unavailable, "spelling languages: chosen by the engine here");
  }
  // The page before or after this one in the window's history. Error
  // (unavailable): the engine goes back and forth by itself.
  virtual Status go_back() { return make_error(ErrorKind::unavailable, "history: not offered here"); }
  virtual Status go_forward() { return make_error(ErrorKind::unavailable, "history: not offered here"); }
  // The find bar over the page: typing searches, its count says how many
  // matches there are. Error (unavailable): this engine has no find bar.
  virtual Status find_in_page([[maybe_unused]] FindStep step) {
    return make_error(ErrorKind::unavailable, "find in page: not offered here");
  }
  virtual void get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) = 0;
  virtual void set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) = 0;
  virtual void delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) = 0;
  virtual void clear_browsing_data(std::function<void(Status)> done) = 0;
  // True when WindowOptions::on_cookies_changed hears of every change to the
  // cookies, so that an unchanged jar need not be listed again.
  virtual bool reports_cookie_changes() const { return false; }
  // The address of a page of the application origin (start_page.h) as this
  // engine serves it; `path` starts with "/".
  virtual std::string app_page_url(std::string_view path) const { return app_page_address(false, path); }
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_menu(const Menu& menu) = 0;
  virtual Status set_visible(bool visible) = 0;
  // The unread badge: `text` drawn into the icon ("" clears it) and a
  // line for the tooltip ("" for none).
  virtual Status set_badge([[maybe_unused]] const std::string& text, [[maybe_unused]] const std::string& tooltip_line) {
    return {};
  }
  // False while nothing on the desktop shows tray icons (a Linux desktop
  // without a StatusNotifierItem host): a window hidden to the tray could
  // not be brought back from there.
  virtual bool shown_by_host() const { return true; }
};

class App;

// What the application asked of the backend before building.
struct BackendOptions {
  std::string app_identifier;
  std::vector<std::string> args;
  // Set when the single-instance guard is registered: called in the running
  // instance with the second launch's arguments and working directory.
  std::function<void(std::vector<std::string> args, std::string cwd)> on_second_instance;
  std::string test_trust_cert;  // test builds only; empty otherwise
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the event loop and the single-instance guard. Returns false in
  // the value when another instance runs: it has been handed this launch and
  // this process should end with status 0.
  virtual Result<bool> init(App& app, const BackendOptions& options) = 0;
  virtual int run() = 0;                                // runs the event loop until quit()
  virtual void quit(int code) = 0;                      // UI thread: leave the event loop with code
  virtual Status post(std::function<void()> task) = 0;  // any thread
  virtual bool on_ui_thread() const = 0;

  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
  virtual Result<std::shared_ptr<Tray>> create_tray(const TrayOptions& options) = 0;

  virtual Status notify(const std::string& title, const std::string& body) = 0;
  // A notification with actions; where the desktop has no buttons, a click
  // on it is the "default" action. Any thread.
  virtual Status notify_with_actions(const ActionNotification& note) { return notify(note.title, note.body); }
  // Shows `file` selected in the desktop's file manager; `done` hears on
  // the UI thread whether that could be asked. UI thread.
  virtual void show_in_folder([[maybe_unused]] const std::filesystem::path& file, std::function<void(Status)> done) {
    done(make_error(ErrorKind::unavailable, "show in folder: not on this desktop"));
  }
  // Opens a file or folder with the desktop's default handler for its type
  // (never running it as a program). UI thread.
  virtual Status open_path([[maybe_unused]] const std::filesystem::path& path) {
    return make_error(ErrorKind::unavailable, "open: not on this desktop");
  }
  // The unread count where the desktop shows one for the program (dock
  // launcher, taskbar button); 0 clears it. UI thread.
  virtual Status set_unread_count([[maybe_unused]] std::int64_t count) { return {}; }
  virtual Status open_with_default_handler(const std::string& url) = 0;
  virtual Status set_launch_at_login(bool enabled, const std::vector<std::string>& args) = 0;
  virtual Result<bool> launch_at_login_enabled() = 0;
  virtual Status message_box(const std::string& title, const std::string& body) = 0;  // UI thread
  // Tells the user that the program cannot start, and why, and returns once
  // they have closed the notice (at once where nothing can be shown, such as
  // without a display). Main thread, after a failed init or setup; the
  // process ends right after.
  virtual void report_startup_failure([[maybe_unused]] const std::string& title,
                                      [[maybe_unused]] const std::string& text) {}

  // The user's roaming application-data folder (not yet joined with the identifier).
  virtual Result<std::filesystem::path> roaming_data_dir() = 0;
  virtual Result<std::filesystem::path> downloads_dir() = 0;
  // Names of the installed spelling dictionaries ("en_US", "de", ...); empty
  // where the engine chooses its languages itself.
  virtual std::vector<std::string> spelling_dictionaries() { return {}; }
  // False while the system reports that it has no network at all. Backends
  // that cannot tell say true. UI thread.
  virtual bool network_available() { return true; }

  // Protection at rest for the current user. Both fail while seal_state()
  // is not ready; whether bytes are then kept plain (no facility at all) or
  // not at all (a locked keyring) is decided above.
  virtual Result<std::string> protect(std::string_view plain) = 0;
  virtual Result<std::string> unprotect(std::string_view sealed) = 0;
  // Any thread; asking never prompts the user.
  virtual SealState seal_state() { return SealState::ready; }
};

}  // namespace ostrel::platform
