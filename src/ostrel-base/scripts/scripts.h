// The three page scripts, embedded verbatim at build time. The same bytes are
// registered at document creation and re-evaluated after page loads.
#pragma once

#include <string_view>

namespace ostrel::embedded {
extern const std::string_view font_substitution_js;
extern const std::string_view toolbar_hide_js;
extern const std::string_view window_chrome_js;
}  // namespace ostrel::embedded
