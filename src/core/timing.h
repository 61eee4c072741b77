// Time seam: every timed wait and every wall-clock reading of the portable
// code goes through here, so tests can replace them and never sleep for real.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ostrel {

void sleep_for(std::chrono::milliseconds duration);
std::int64_t now_unix_seconds();     // may be negative when the clock is before 1970
std::int64_t steady_milliseconds();  // monotonic, for intervals only

// Test hooks. Passing nullptr restores the real behaviour.
void set_sleeper(std::function<void(std::chrono::milliseconds)> sleeper);
void set_clock(std::function<std::int64_t()> clock);

}  // namespace ostrel
