#include "session_state.h"

#include "platform/thread.h"

namespace ostrel::base {

std::shared_ptr<SessionState> session_state(platform::App& app) { return app.state_or_make<SessionState>(); }

Status spawn_session_task(platform::App& app, const std::string& name, std::function<void()> body) {
  auto state = session_state(app);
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
