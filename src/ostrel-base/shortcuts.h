// Keyboard shortcuts and zoom of the main window. The backends report only
// the keys the page left unhandled, so a page that takes a key keeps it.
#pragma once

#include <memory>
#include <optional>

#include "platform/app.h"
#include "shell.h"
#include "start_address.h"

namespace ostrel::base {

enum class Shortcut {
  refresh,
  hide,
  quit,
  print,
  zoom_in,
  zoom_out,
  zoom_reset,
  find,
  find_next,
  find_previous,
  back,
  forward
};

// F5 and Ctrl+R refresh, Ctrl+W hides, Ctrl+Q quits, Ctrl+P prints,
// Ctrl+Plus/Minus/0 zoom (main and keypad keys), Ctrl+F finds, F3 and
// Ctrl+G go to the next match, with Shift to the previous one; Alt+Left and
// Alt+Right, the Back and Forward keys (and the mouse's buttons, which the
// backends report as those keys) go through the history. Shift does not
// matter otherwise; Alt (but for the history) or Super make it no shortcut.
std::optional<Shortcut> shortcut_for(const platform::KeyPress& key);

// Key handler of the main web view (UI thread): true when the key was a shortcut.
bool handle_shortcut_key(platform::App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                         const platform::KeyPress& key);
// Ctrl+wheel handler of the main web view (UI thread).
void handle_zoom_wheel(platform::App& app, Shell& shell, int steps);
// Applies the saved zoom level to the main window (UI thread).
void apply_saved_zoom(platform::App& app, tray_base::TrayBase& tray);

}  // namespace ostrel::base
