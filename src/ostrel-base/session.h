// Session persistence: keeps the user signed in across restarts by restoring
// the saved service cookies before the service is first loaded, saving them
// while the app runs, and clearing them on sign-out.
//
// Everything here that reads or writes the web view's cookies runs off the
// UI thread and waits for the UI thread to do the engine work.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cookie_store.h"
#include "platform/app.h"
#include "shell.h"
#include "start_address.h"
#include "url.h"

namespace ostrel::base {

// Name, domain and value of every record, sorted and NUL-joined: expiry,
// path, flags and order do not count as a change.
std::string cookie_fingerprint(const std::vector<StoredCookie>& records);

// --- Operations on the main web view (background threads only) ---------------
Result<std::vector<StoredCookie>> collect_service_cookies(platform::App& app,
                                                          const std::shared_ptr<platform::Window>& window);
Result<bool> signed_in(platform::App& app, const std::shared_ptr<platform::Window>& window);
Status save_session(platform::App& app, Shell& shell, const std::shared_ptr<platform::Window>& window);
void save_main_window_session(platform::App& app, Shell& shell);  // logs "[cookies] persist: "
enum class Restored {
  applied,         // the saved cookies are in the web view
  nothing_saved,   // no saved cookies (or none that can be read)
  keyring_locked,  // the file is sealed with a key in a keyring that is locked now
};
Result<Restored> restore_session(platform::App& app, Shell& shell, const std::shared_ptr<platform::Window>& window);
Result<int> apply_cookies(platform::App& app, const std::shared_ptr<platform::Window>& window,
                          const std::vector<StoredCookie>& records);
Status clear_signed_in_state(platform::App& app, Shell& shell, const std::shared_ptr<platform::Window>& window);

// --- Tasks and hooks -----------------------------------------------------------
// Restores with retries, loads the start address, then saves every 5 s until
// quitting. Runs on the calling thread. `before_first_load`, when given, runs
// first (work that must not hold up the window, such as reading the cookie
// file); an address it returns is loaded instead of `start`.
void run_session_restore(platform::App& app, Shell& shell, std::shared_ptr<platform::Window> window, Url start,
                         const std::function<std::optional<Url>()>& before_first_load = {});
Status start_session_restore(platform::App& app, Shell& shell, std::shared_ptr<platform::Window> window, Url start,
                             std::function<std::optional<Url>()> before_first_load = {});
// The engine behind the main window was made anew (its browser process had
// ended): the saved session is restored into it and the start address
// loaded, within the limits of the reloads after a crash.
void handle_web_view_recreated(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start);
void background_save_loop(platform::App& app, Shell& shell, std::shared_ptr<platform::Window> window);
// The keyring was locked at start: waits (never prompting) until it opens,
// then seals a sign-in made meanwhile, or else restores the saved session and
// loads `start` again. Runs on the calling thread.
void wait_for_keyring(platform::App& app, Shell& shell, const std::shared_ptr<platform::Window>& window,
                      const Url& start);

// Page-load handler of the main web view (UI thread).
void handle_main_page_load(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                           const std::string& url, platform::PageLoadKind kind);
// After 200 ms, sends a signed-in main window back to `start`.
void start_post_signin_redirect(platform::App& app, Shell& shell, Url start);
void start_sign_out(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start);
// The shell's items of the tray menu.
void handle_tray_action(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                        tray_base::TrayAction action);

// Run-event handler for exit requests: holds the first one until the session
// is saved on thread "exit-persist", then exits with 0.
void handle_exit_request(platform::App& app, Shell& shell, platform::RunEvent& event);

}  // namespace ostrel::base
