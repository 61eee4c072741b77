// The chrome bar's page script with its link texts in the user's language.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::base {

// `script` with each English link text of the bar (">Back to mail<") in the
// user's language, escaped for the HTML inside the script's quoted strings.
std::string bar_script_in_language(std::string_view script);

// The embedded bar script in the user's language, made once.
const std::string& window_chrome_script();

}  // namespace ostrel::base
