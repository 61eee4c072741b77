// Per-step times of one start, for the start-up benchmark. With the variable
// OSTREL_STARTUP_TRACE set (to anything but "" or "0") each step logs
// "[ostrel] startup: <step> at <ms> ms" on the monotonic clock, the clock the
// benchmark reads too; unset, a mark costs one test of a flag.
#pragma once

#include <string_view>

namespace ostrel {

inline constexpr const char* startup_trace_variable = "OSTREL_STARTUP_TRACE";

// Whether the value of the variable (null when unset) turns the marks on.
bool startup_trace_wanted(const char* value);

bool startup_trace_on();

void startup_mark(std::string_view step);

}  // namespace ostrel
