#include "startup_trace.h"

#include <cstdlib>
#include <string>

#include "diag_log.h"
#include "timing.h"

namespace ostrel {
namespace {

// Read once, before main: marks come from several threads.
const bool trace_on = startup_trace_wanted(std::getenv(startup_trace_variable));

}  // namespace

bool startup_trace_wanted(const char* value) { return value && *value && std::string_view(value) != "0"; }

bool startup_trace_on() { return trace_on; }

void startup_mark(std::string_view step) {
  if (!trace_on) return;
  log_line("[ostrel] startup: " + std::string(step) + " at " + std::to_string(steady_milliseconds()) + " ms");
}

}  // namespace ostrel
