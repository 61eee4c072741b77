#include "crash_reload.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "core/diag_log.h"
#include "core/timing.h"
#include "session_state.h"
#include "web_view_calls.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

constexpr std::int64_t window_seconds = 600;

}  // namespace

std::optional<std::chrono::milliseconds> next_crash_reload_delay(CrashReloadState& crashes, const std::string& reason) {
  const auto now = now_unix_seconds();
  std::size_t earlier = 0;
  {
    std::lock_guard lock(crashes.mutex);
    while (!crashes.recent.empty() && now - crashes.recent.front() >= window_seconds) crashes.recent.pop_front();
    earlier = crashes.recent.size();
    if (earlier < std::size(crash_reload_delays_ms)) crashes.recent.push_back(now);
  }
  if (earlier >= std::size(crash_reload_delays_ms)) {
    log_line("[ostrel] web content process ended (" + reason + ") " + std::to_string(earlier + 1) +
             " times in 10 minutes; not reloading again");
    return std::nullopt;
  }
  const auto delay = std::chrono::milliseconds(crash_reload_delays_ms[earlier]);
  log_line("[ostrel] web content process ended (" + reason + "); reloading in " + std::to_string(delay.count()) +
           " ms");
  return delay;
}

void handle_content_process_gone(platform::App& app, CrashReloadState& crashes, SessionState& session,
                                 const std::shared_ptr<StartAddress>& start, const std::string& reason) {
  auto delay = next_crash_reload_delay(crashes, reason);
  if (!delay) return;
  auto address = start->get().text();
  auto started = spawn_session_task(session, "crash-reload", [&app, delay = *delay, address] {
    sleep_for(delay);
    auto window = app.get_window(main_window_label);
    if (!window) return;
    if (auto loaded = navigate_on_ui(app, window, address); !loaded)
      log_line("[ostrel] reload after crash: " + loaded.message());
  });
  log_failure(started, "[ostrel] reload after crash");
}

}  // namespace ostrel::base
