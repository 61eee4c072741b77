// The diagnostic log: single lines on the standard error stream, each
// starting with a bracketed area tag. Tests may capture the lines instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "result.h"

namespace ostrel {

void log_line(std::string line);  // line breaks inside become spaces

// For a call whose failure nobody can mend but a reader of the log should
// see: logs "<what>: <error text>" when `result` holds an error. `what`
// starts with the area tag, e.g. "[window] set title".
template <class T>
void log_failure(const Result<T>& result, std::string_view what) {
  if (!result) log_line(std::string(what) + ": " + result.message());
}

// Test hook: receive every line instead of stderr; nullptr restores stderr.
void set_log_sink(std::function<void(const std::string&)> sink);

}  // namespace ostrel
