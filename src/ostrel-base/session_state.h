// Process-wide state of session persistence: one per application, held by
// the shell, so every thread reaches the same flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cookie_change_watch.h"
#include "repeated_failure_log.h"
#include "platform/app.h"

namespace ostrel::base {

struct SessionState {
  // Restores and sign-outs in progress: saves wait. A count, so that the
  // first of two overlapping ones to end does not clear it for the other.
  std::atomic<int> sync_busy{0};
  std::atomic<bool> exit_once{false};  // the first exit request has been held

  std::mutex fingerprint_mutex;  // held only to compare and replace
  std::string last_saved_fingerprint;

  std::mutex file_mutex;  // one cookie-file write at a time (shared temporary name)
  // Advanced by every sign-out under file_mutex as it empties the file: a save
  // that read the cookies under an older value never writes them.
  std::atomic<std::uint64_t> sign_out_generation{0};
  // Restoring and signing out take turns, so cookies read before a sign-out
  // are never put back into the web view after it.
  std::mutex restore_sign_out_mutex;
  // Whether the next periodic save needs to read the cookies at all.
  CookieChangeWatch cookie_watch;
  // The keyring is locked: nothing is written, not even in plain, until it
  // opens. Said once each time a save finds it so.
  std::atomic<bool> keyring_lock_said{false};
  std::atomic<bool> plain_said{false};  // no keyring at all: the file is kept plain
  // A save that keeps failing the same way (a full disk) is logged once.
  RepeatedFailureLog save_failures{"[cookies] saving the session works again"};

  std::atomic<int> running_tasks{0};  // shell worker threads still running
};

// Starts a named shell worker thread, counted in running_tasks.
Status spawn_session_task(SessionState& session, const std::string& name, std::function<void()> body);

}  // namespace ostrel::base
