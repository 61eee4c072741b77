// The window-control bar's presses, caught in a script world of our own.
//
// WebKitGTK's navigation decision cannot tell the main frame from the
// others, and its response decision comes only after the request went out.
// A script in a separate world, injected into the main frame only, sees
// the user's presses on the bar's buttons first (window, capture phase),
// keeps them from the page and reports the action over a message channel
// that exists in that world alone: the page's own scripts cannot reach it.
// The bar's navigation to the reserved path then never starts.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace ostrel::platform::gtk {

// Adds the press script (WindowOptions::chrome_press_script) and the channel
// to `scripts`. `on_press` gets the action's name on the UI thread; the
// manager keeps it as long as it lives.
void install_chrome_world(WebKitUserContentManager* scripts, const std::string& press_script,
                          std::function<void(const std::string& name)> on_press);

}  // namespace ostrel::platform::gtk
