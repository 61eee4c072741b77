// The main web view's content process ended (crashed, or killed for its
// memory): the page is blank until something loads it again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/app.h"
#include "session_state.h"
#include "start_address.h"

namespace ostrel::base {

// Pauses before each reload after a content process ended within the last ten minutes.
inline constexpr int crash_reload_delays_ms[] = {1000, 5000, 30000};

// Reloads the start address on a thread of its own after a growing pause,
// with a log line; after three ends within ten minutes it stops reloading
// (the tray's Refresh still works), so a page that crashes at once cannot loop.
struct CrashReloadState {
  std::mutex mutex;
  std::deque<std::int64_t> recent;  // when the content process ended, newest last
};

// The pause before the next reload after a content process ended, counting
// this end, with its log line; nullopt (logged) once the limit is reached.
std::optional<std::chrono::milliseconds> next_crash_reload_delay(CrashReloadState& crashes, const std::string& reason);

void handle_content_process_gone(platform::App& app, CrashReloadState& crashes, SessionState& session,
                                 const std::shared_ptr<StartAddress>& start, const std::string& reason);

}  // namespace ostrel::base
