// The main window off the happy path: a load of the service that fails (or
// never answers, or answers with a 5xx) puts our own page in its place, and
// the failed address is tried again by itself: after growing pauses, at once
// when the network changes or the machine wakes, and on "Try again". The
// saved session is never touched here: the first request that gets through
// carries the cookies the engine already holds.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "session_state.h"
#include "unreachable_page.h"
#include "unread_display.h"

namespace ostrel::base {

struct RecoveryState {
  RecoveryState(SessionState& session_state, UnreadState& unread_state)
      : session(session_state), unread(unread_state) {}
  SessionState& session;  // its worker threads
  UnreadState& unread;    // the tray says so while the service cannot be reached

  std::mutex mutex;
  std::optional<LoadProblem> problem;  // set while our page stands in for the service
  std::string failed_address;          // what a retry loads
  int failures = 0;                    // failed loads in a row
  std::uint64_t schedule = 0;          // advanced by every failure and recovery: older timers do nothing
  std::uint64_t watch = 0;             // advanced whenever the watched load starts, answers or ends
  int status = 0;                      // the watched load's response status, 0 before it answered
  bool retry_posted = false;           // a retry waits for the UI thread: more reasons make no second one
};

// Handlers of the main web view (UI thread).
void recovery_page_load(platform::App& app, RecoveryState& recovery, const std::string& url,
                        platform::PageLoadKind kind);
void recovery_response(platform::App& app, RecoveryState& recovery, const std::string& url, int status);
void recovery_load_failed(platform::App& app, RecoveryState& recovery, const platform::LoadFailure& failure);

// The address "Try again" and Refresh load while our page is up; nothing otherwise.
std::optional<std::string> address_to_retry(RecoveryState& recovery);

// Loads the failed address again now, if our page is up (any thread), even
// while an earlier try still loads (it may hang on a network that is gone).
// `why` is for the log. Reasons that arrive together make one retry.
void retry_now(platform::App& app, RecoveryState& recovery, std::string_view why);

// Tries again at once when the system says the network changed or the
// machine woke up.
void watch_for_recovery(platform::App& app, RecoveryState& recovery);

// The application origin's page for `path` (the page maker of the main window).
std::optional<std::string> recovery_page(RecoveryState& recovery, std::string_view path, std::string_view display_name);

}  // namespace ostrel::base
