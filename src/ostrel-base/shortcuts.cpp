#include "shortcuts.h"

#include <array>
#include <string_view>

#include "bar_script.h"
#include "navigation.h"
#include "core/diag_log.h"
#include "tray-base/tray_quit.h"
#include "tray-base/window_state.h"
#include "tray-base/zoom.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

struct Binding {
  std::string_view key;
  bool ctrl;
  Shortcut shortcut;
};

constexpr std::array<Binding, 16> bindings = {{
    {"F5", false, Shortcut::refresh},
    {"r", true, Shortcut::refresh},
    {"w", true, Shortcut::hide},
    {"q", true, Shortcut::quit},
    {"p", true, Shortcut::print},
    {"plus", true, Shortcut::zoom_in},
    {"equal", true, Shortcut::zoom_in},  // the plus key without Shift
    {"KP_Add", true, Shortcut::zoom_in},
    {"minus", true, Shortcut::zoom_out},
    {"underscore", true, Shortcut::zoom_out},  // the minus key with Shift
    {"KP_Subtract", true, Shortcut::zoom_out},
    {"0", true, Shortcut::zoom_reset},
    {"KP_0", true, Shortcut::zoom_reset},
    {"KP_Insert", true, Shortcut::zoom_reset},   // keypad 0 without Num Lock
    {"parenright", true, Shortcut::zoom_reset},  // the 0 key with Shift
    {"f", true, Shortcut::find},
}};

// Keys whose Shift turns the step around.
struct StepBinding {
  std::string_view key;
  bool ctrl;
};
constexpr std::array<StepBinding, 2> find_steps = {{{"F3", false}, {"g", true}}};

void zoom(platform::App& app, Shell& shell, tray_base::ZoomChange change) {
  double level = tray_base::change_saved_zoom(shell.tray, change);
  if (auto window = app.get_window(main_window_label)) zoom_main_page(*window, level);
}

// False where the engine has no find bar of ours: its own find, if any, takes the key.
bool find(platform::App& app, platform::FindStep step) {
  auto window = app.get_window(main_window_label);
  if (!window) return false;
  auto found = window->find_in_page(step);
  if (!found && found.kind() == ErrorKind::unavailable) return false;
  log_failure(found, "[window] find in page");
  return true;
}

// False where the engine keeps its own history keys.
bool go_through_history(platform::App& app, bool back) {
  auto window = app.get_window(main_window_label);
  if (!window) return false;
  auto gone = back ? window->go_back() : window->go_forward();
  if (!gone && gone.kind() == ErrorKind::unavailable) return false;
  log_failure(gone, "[window] history");
  return true;
}

}  // namespace

std::optional<Shortcut> shortcut_for(const platform::KeyPress& key) {
  if (key.super) return std::nullopt;
  if (key.alt) {
    if (key.ctrl || key.shift) return std::nullopt;
    if (key.key == "Left") return Shortcut::back;
    if (key.key == "Right") return Shortcut::forward;
    return std::nullopt;
  }
  if (!key.ctrl && key.key == "Back") return Shortcut::back;
  if (!key.ctrl && key.key == "Forward") return Shortcut::forward;
  for (const auto& step : find_steps)
    if (step.key == key.key && step.ctrl == key.ctrl) return key.shift ? Shortcut::find_previous : Shortcut::find_next;
  for (const auto& binding : bindings)
    if (binding.key == key.key && binding.ctrl == key.ctrl) return binding.shortcut;
  return std::nullopt;
}

bool handle_shortcut_key(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                         const platform::KeyPress& key) {
  auto shortcut = shortcut_for(key);
  if (!shortcut) return false;
  switch (*shortcut) {
    case Shortcut::refresh: run_chrome_action(app, shell, ChromeAction::refresh, start->get()); break;
    case Shortcut::hide: tray_base::hide_main_window_async(app, shell.tray); break;
    case Shortcut::quit: tray_base::quit(app, shell.tray); break;
    case Shortcut::print:
      // The dialog runs a loop of its own: not inside the key event.
      // Not posted only when the loop has ended: nothing is left to print.
      (void)app.post([&app] {
        if (auto window = app.get_window(main_window_label)) log_failure(window->print(), "[window] print");
      });
      break;
    case Shortcut::zoom_in: zoom(app, shell, tray_base::ZoomChange::in); break;
    case Shortcut::zoom_out: zoom(app, shell, tray_base::ZoomChange::out); break;
    case Shortcut::zoom_reset: zoom(app, shell, tray_base::ZoomChange::reset); break;
    case Shortcut::find: return find(app, platform::FindStep::open);
    case Shortcut::find_next: return find(app, platform::FindStep::next);
    case Shortcut::find_previous: return find(app, platform::FindStep::previous);
    case Shortcut::back: return go_through_history(app, true);
    case Shortcut::forward: return go_through_history(app, false);
  }
  return true;
}

void handle_zoom_wheel(platform::App& app, Shell& shell, int steps) {
  for (; steps > 0; --steps) zoom(app, shell, tray_base::ZoomChange::in);
  for (; steps < 0; ++steps) zoom(app, shell, tray_base::ZoomChange::out);
}

void apply_saved_zoom(platform::App& app, tray_base::TrayBase& tray) {
  double level = tray_base::saved_zoom(tray);
  if (level == 1.0) return;
  if (auto window = app.get_window(main_window_label)) zoom_main_page(*window, level);
}

}  // namespace ostrel::base
