#include "window_state.h"

#include <functional>
#include <mutex>

#include "core/diag_log.h"
#include "state.h"
#include "tray_presence.h"

namespace ostrel::tray_base {
namespace {

// Settings read for window work: one short look under the lock, never held
// across a window operation.
template <class F>
auto read_settings(TrayBase& tray, F field) {
  std::lock_guard lock(tray.settings_mutex);
  return field(tray.settings);
}

constexpr int show_attempts = 6;

// Window work from any thread runs on the UI thread; once the event loop is
// gone there is no window left to act on, so the request is only logged.
void post_window_task(platform::App& app, const char* what, std::function<void()> task) {
  if (auto posted = app.post(std::move(task)); !posted)
    log_line(std::string("[window] ") + what + " the main window: " + posted.message());
}

}  // namespace

std::shared_ptr<platform::Window> find_main_window(platform::App& app, TrayBase& tray) {
  if (auto window = app.get_window(tray.main_window_label)) return window;
  auto all = app.windows();
  return all.empty() ? nullptr : all.front();
}

namespace {

void show_main_window_attempt(platform::App& app, TrayBase& tray, int attempt) {
  auto window = find_main_window(app, tray);
  if (!window) {
    // The window may still be on its way, built by a task queued before this
    // one: look again behind it rather than wait on this thread.
    if (attempt < show_attempts) {
      if (auto again = app.post([&app, &tray, attempt] { show_main_window_attempt(app, tray, attempt + 1); }); !again)
        log_line("[window] show the main window: " + again.message());
    }
    return;
  }

  bool on_top = read_settings(tray, [](const PersistedSettings& s) { return s.always_on_top; });
  if (auto shown = window->bring_to_front(); !shown) log_line("[window] show the main window: " + shown.message());
  // A brief always-on-top lifts the window over others where the system
  // refuses a plain foreground request. Best effort: the show itself is
  // what counts, and its failure is logged above.
  if (!on_top) {
    (void)window->set_always_on_top(true);   // best effort
    (void)window->set_focus();               // best effort
    (void)window->set_always_on_top(false);  // best effort
  } else {
    (void)window->set_focus();  // best effort
  }
  double opacity = read_settings(tray, [](const PersistedSettings& s) { return s.opacity; });
  (void)window->set_opacity(opacity);  // refused without a compositor; the page keeps its own

  tray.window_flags.presented.store(true);
  tray.window_flags.ever_shown.store(true);
}

}  // namespace

void show_main_window(platform::App& app, TrayBase& tray) { show_main_window_attempt(app, tray, 1); }

void show_main_window_async(platform::App& app, TrayBase& tray) {
  post_window_task(app, "show", [&app, &tray] { show_main_window(app, tray); });
}

void hide_main_window(platform::App& app, TrayBase& tray) {
  auto window = find_main_window(app, tray);
  if (!window) return;
  if (auto hidden = window->hide(); !hidden) log_line("[window] hide the main window: " + hidden.message());
  tray.window_flags.presented.store(false);
}

void hide_main_window_async(platform::App& app, TrayBase& tray) {
  post_window_task(app, "hide", [&app, &tray] { hide_main_window(app, tray); });
}

void close_main_window(platform::App& app, TrayBase& tray) {
  if (tray_reachable(app)) return hide_main_window(app, tray);
  if (auto window = find_main_window(app, tray)) log_failure(window->minimize(), "[window] minimize");
}

void close_main_window_async(platform::App& app, TrayBase& tray) {
  post_window_task(app, "close", [&app, &tray] { close_main_window(app, tray); });
}

void set_main_window_always_on_top(platform::App& app, TrayBase& tray, bool on) {
  if (auto window = find_main_window(app, tray)) log_failure(window->set_always_on_top(on), "[window] always on top");
}

void sync_launch_at_login(platform::App& app, TrayBase& tray) {
  bool start_minimised = read_settings(tray, [](const PersistedSettings& s) { return s.start_minimised; });
  if (!app.has_autostart()) return;
  log_failure(app.set_launch_at_login(start_minimised), "[settings] launch at login");
}

}  // namespace ostrel::tray_base
