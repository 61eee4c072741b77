// The chrome bar's page script with its link texts in the user's language.
#pragma once

#include <string>
#include <string_view>

#include "platform/app.h"

namespace ostrel::base {

// `script` with each English link text of the bar (">Back to mail<") in the
// user's language, escaped for the HTML inside the script's quoted strings.
std::string bar_script_in_language(std::string_view script);

// Tells the page's bar the page's zoom level, so that the bar keeps its size
// on screen while the page is zoomed.
std::string bar_zoom_script(double level);

// The page is zoomed to `level`: the window's zoom and the bar's (UI thread).
void zoom_main_page(platform::Window& window, double level);

// The embedded bar script in the user's language, made once.
const std::string& window_chrome_script();

}  // namespace ostrel::base
