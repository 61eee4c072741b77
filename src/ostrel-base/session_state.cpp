#include "session_state.h"

#include "core/thread.h"

namespace ostrel::base {

Status spawn_session_task(SessionState& session, const std::string& name, std::function<void()> body) {
  auto* state = &session;
  ++state->running_tasks;
  auto started = spawn_thread(name, [state, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // what it holds goes before the task counts as ended
    --state->running_tasks;
  });
  if (!started) --state->running_tasks;
  return started;
}

}  // namespace ostrel::base
