// Process-wide state of session persistence, kept in the application's
// managed state so every thread reaches the same flags.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/app.h"

namespace ostrel::base {

struct SessionState {
  std::atomic<bool> sync_busy{false};  // cookies being applied or cleared: saves wait
  std::atomic<bool> exit_once{false};  // the first exit request has been held

  std::mutex fingerprint_mutex;  // held only to compare and replace
  std::string last_saved_fingerprint;

  std::mutex file_mutex;  // one cookie-file write at a time (shared temporary name)

  std::atomic<int> running_tasks{0};  // shell worker threads still running
};

// Registers the state on first use.
std::shared_ptr<SessionState> session_state(platform::App& app);

// Starts a named shell worker thread, counted in running_tasks.
Status spawn_session_task(platform::App& app, const std::string& name, std::function<void()> body);

}  // namespace ostrel::base
