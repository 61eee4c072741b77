// The window's first appearance, closing to the tray and the page-load show.
#include <algorithm>
#include <chrono>

#include "platform/diag_log.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "state.h"
#include "window_state.h"

namespace ostrel::tray_base {
namespace {

// Pauses of the show-retry thread; its checks fall at about 150, 550 and
// 1,750 ms after it starts.
constexpr std::chrono::milliseconds show_retry_pauses[] = {
    std::chrono::milliseconds(150), std::chrono::milliseconds(400), std::chrono::milliseconds(1200)};

bool has_start_hidden_argument(platform::App& app) {
  const auto& args = app.args();
  // The first entry is the program itself.
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), start_hidden_argument) != args.end();
}

std::string main_label(platform::App& app) {
  auto state = app.try_state<TrayBaseState>();
  return state ? state->main_window_label : "main";
}

bool stored_start_minimised(TrayBaseState& state) {
  std::lock_guard lock(state.settings_mutex);
  return state.settings.start_minimised;
}

void show_retry(platform::App& app) {
  auto& flags = window_flags(app);
  for (auto pause : show_retry_pauses) {
    timing::sleep_for(pause);
    if (flags.presented.load() || flags.ever_shown.load() || should_start_hidden(app)) return;
    show_main_window_async(app);
  }
}

}  // namespace

bool should_start_hidden(platform::App& app) {
  if (has_start_hidden_argument(app)) return true;
  auto state = app.try_state<TrayBaseState>();
  return state && stored_start_minimised(*state);
}

void apply_initial_state(platform::App& app) {
  auto state = app.try_state<TrayBaseState>();
  if (!state) return;
  PersistedSettings snapshot;
  {
    std::lock_guard lock(state->settings_mutex);
    snapshot = state->settings;
  }
  if (auto window = find_main_window(app))
    platform::log_failure(window->set_always_on_top(snapshot.always_on_top), "[window] always on top");
  apply_opacity(app, snapshot.opacity);

  if (window_flags(app).initial_state_applied.exchange(true)) return;
  if (has_start_hidden_argument(app) || stored_start_minimised(*state) || !state->auto_show) return;

  show_main_window_async(app);
  // The first show can be lost while the window is still being realised;
  // retry a few times until some show has completed.
  platform::log_failure(spawn_thread("", [&app] { show_retry(app); }), "[window] retry the first show");
}

void handle_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEvent::Kind::close_requested:
      if (is_quitting(app)) return;
      if (window.label() == main_label(app)) {
        event.prevent_close();
        close_main_window_async(app);
      }
      return;
    case platform::WindowEvent::Kind::focus_changed:
      if (window.label() == main_label(app)) window_flags(app).presented.store(event.focused);
      return;
  }
}

void handle_page_load(platform::App& app, platform::Window& window, const std::string&, platform::PageLoadKind kind) {
  if (kind != platform::PageLoadKind::finished || window.label() != main_label(app)) return;
  if (has_start_hidden_argument(app) || window_flags(app).ever_shown.load()) return;
  if (auto state = app.try_state<TrayBaseState>()) {
    if (stored_start_minimised(*state) || !state->auto_show) return;
  }
  show_main_window_async(app);
}

}  // namespace ostrel::tray_base
