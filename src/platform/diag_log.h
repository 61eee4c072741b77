// The diagnostic log: single lines on the standard error stream, each
// starting with a bracketed area tag. Tests may capture the lines instead.
#pragma once

#include <functional>
#include <string>

namespace ostrel::platform {

void log_line(std::string line);  // line breaks inside become spaces

// Test hook: receive every line instead of stderr; nullptr restores stderr.
void set_log_sink(std::function<void(const std::string&)> sink);

}  // namespace ostrel::platform
