// The window's first appearance, closing to the tray and the page-load show.
#include <algorithm>
#include <chrono>

#include "core/diag_log.h"
#include "core/thread.h"
#include "core/timing.h"
#include "state.h"
#include "tray_presence.h"
#include "window_state.h"

namespace ostrel::tray_base {
namespace {

// Pauses of the show-retry thread; its checks fall at about 150, 550 and
// 1,750 ms after it starts.
constexpr std::chrono::milliseconds show_retry_pauses[] = {
    std::chrono::milliseconds(150), std::chrono::milliseconds(400), std::chrono::milliseconds(1200)};

// How long a hidden start waits for the tray icon to be on screen (the
// desktop answers within milliseconds when it shows tray icons at all).
constexpr std::chrono::milliseconds tray_wait_step{200};
constexpr int tray_wait_steps = 10;

bool has_start_hidden_argument(platform::App& app) {
  const auto& args = app.args();
  // The first entry is the program itself.
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), start_hidden_argument) != args.end();
}

bool stored_start_minimised(TrayBase& state) {
  std::lock_guard lock(state.settings_mutex);
  return state.settings.start_minimised;
}

void show_retry(platform::App& app, TrayBase& tray) {
  auto& flags = tray.window_flags;
  for (auto pause : show_retry_pauses) {
    sleep_for(pause);
    if (flags.presented.load() || flags.ever_shown.load() || should_start_hidden(app, tray)) return;
    show_main_window_async(app, tray);
  }
}

// A window hidden at start with no tray icon on screen could only be found
// by launching the program again: it starts minimised instead, in the task
// list. Once the icon is there, everything is as with any hidden start.
void show_minimised(platform::App& app, TrayBase& tray) {
  if (tray_reachable(app) || tray.window_flags.ever_shown.load()) return;
  auto window = find_main_window(app, tray);
  if (!window) return;
  log_line("[window] no tray icon on screen: starting minimised instead of hidden");
  log_failure(window->minimize(), "[window] minimize");
  log_failure(window->show(), "[window] show minimised");
}

void wait_for_tray_then_minimise(platform::App& app, TrayBase& tray) {
  for (int step = 0; step < tray_wait_steps; ++step) {
    sleep_for(tray_wait_step);
    auto shown = app.call_on_ui([&app] { return tray_reachable(app); });
    if (!shown || *shown || tray.window_flags.ever_shown.load()) return;
  }
  log_failure(app.post([&app, &tray] { show_minimised(app, tray); }), "[window] show minimised");
}

}  // namespace

bool should_start_hidden(platform::App& app, TrayBase& tray) {
  return has_start_hidden_argument(app) || stored_start_minimised(tray);
}

void apply_initial_state(platform::App& app, TrayBase& tray) {
  PersistedSettings snapshot;
  {
    std::lock_guard lock(tray.settings_mutex);
    snapshot = tray.settings;
  }
  if (auto window = find_main_window(app, tray))
    log_failure(window->set_always_on_top(snapshot.always_on_top), "[window] always on top");
  apply_opacity(app, tray, snapshot.opacity);

  if (tray.window_flags.initial_state_applied.exchange(true)) return;
  if (has_start_hidden_argument(app) || stored_start_minimised(tray)) {
    if (!tray_reachable(app))
      log_failure(spawn_thread("", [&app, &tray] { wait_for_tray_then_minimise(app, tray); }),
                  "[window] wait for the tray icon");
    return;
  }

  show_main_window_async(app, tray);
  // The first show can be lost while the window is still being realised;
  // retry a few times until some show has completed.
  log_failure(spawn_thread("", [&app, &tray] { show_retry(app, tray); }), "[window] retry the first show");
}

void handle_window_event(platform::App& app, TrayBase& tray, platform::Window& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEvent::Kind::close_requested:
      if (tray.quitting.load()) return;
      if (window.label() == tray.main_window_label) {
        event.prevent_close();
        close_main_window_async(app, tray);
      }
      return;
    case platform::WindowEvent::Kind::focus_changed:
      if (window.label() == tray.main_window_label) tray.window_flags.presented.store(event.focused);
      return;
  }
}

void handle_page_load(platform::App& app, TrayBase& tray, platform::Window& window, const std::string&,
                      platform::PageLoadKind kind) {
  if (kind != platform::PageLoadKind::finished || window.label() != tray.main_window_label) return;
  if (has_start_hidden_argument(app) || tray.window_flags.ever_shown.load()) return;
  if (stored_start_minimised(tray)) return;
  show_main_window_async(app, tray);
}

}  // namespace ostrel::tray_base
