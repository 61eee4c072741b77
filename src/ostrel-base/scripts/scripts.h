// The three page scripts, embedded at build time. The same bytes are
// registered at document creation and re-evaluated after page loads. And the
// bar's press script, which a backend that takes the presses itself calls
// with its way to the host (WindowOptions::chrome_press_script).
#pragma once

#include <string_view>

namespace ostrel::embedded {
extern const std::string_view font_substitution_js;
extern const std::string_view toolbar_hide_js;
extern const std::string_view window_chrome_js;
extern const std::string_view chrome_press_js;
}  // namespace ostrel::embedded
