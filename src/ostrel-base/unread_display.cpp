#include "unread_display.h"

#include <atomic>
#include <mutex>

#include "change_throttle.h"
#include "core/diag_log.h"
#include "ostrel/build_config.h"
#include "platform/badge.h"
#include "core/timing.h"
#include "tray-base/tray_presence.h"
#include "unread_count.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

void apply_count(platform::App& app, const std::string& name, std::int64_t count,
                 const std::optional<std::string>& unreachable) {
  if (unreachable) count = 0;
  if (!name.empty())
    if (auto window = app.get_window(main_window_label)) {
      auto titled = window->set_title(unread_window_title(name, count));
      if (!titled && titled.kind() != ErrorKind::unavailable) log_failure(titled, "[unread] window title");
    }
  if (auto tray = app.tray_by_id(tray_base::tray_id))
    log_failure(tray->set_badge(platform::badge_text(count), unreachable ? *unreachable : unread_tooltip_line(count)),
                "[unread] tray badge");
  // Once: a desktop without a launcher count refuses every change alike.
  static std::atomic<bool> told{false};
  if (auto shown = app.backend().set_unread_count(count); !shown && !told.exchange(true))
    log_line("[unread] launcher count: " + shown.message());
}

void start_quiet_period(platform::App& app, UnreadState& unread) {
  auto* state = &unread;
  auto started = spawn_session_task(unread.session, "unread", [&app, state] {
    sleep_for(unread_quiet_period);
    auto posted = app.post([&app, state] {
      std::optional<std::int64_t> next;
      std::optional<std::string> unreachable;
      {
        std::lock_guard lock(state->mutex);
        next = state->throttle.period_over();
        unreachable = state->unreachable;
      }
      if (!next) return;
      apply_count(app, state->window_title, *next, unreachable);
      start_quiet_period(app, *state);
    });
    // The event loop is gone: no badge is left to update.
    if (!posted) log_line("[unread] " + posted.message());
  });
  if (!started) {
    // No timer: let the next title change apply at once.
    std::lock_guard lock(state->mutex);
    state->throttle.stop_period();
  }
}

}  // namespace

UnreadState::UnreadState(SessionState& session_state) : session(session_state) {
  auto compiled = UnreadTitlePattern::compile(build_config::unread_title_pattern);
  if (compiled)
    pattern = std::move(*compiled);
  else
    log_line("[ostrel] " + compiled.message());
}

std::string unread_window_title(const std::string& name, std::int64_t count) {
  if (count <= 0) return name;
  return name + " (" + std::to_string(count) + ")";
}

std::string unread_tooltip_line(std::int64_t count) { return platform::unread_description(count); }

void handle_main_title(platform::App& app, UnreadState& unread, const std::string& title) {
  if (!unread.pattern) return;
  auto count = unread.pattern->count(title);
  bool now;
  std::optional<std::string> unreachable;
  {
    std::lock_guard lock(unread.mutex);
    // Our own page's title counts nothing: the count stays unknown.
    if (unread.unreachable) return;
    now = unread.throttle.offer(count);
  }
  if (!now) return;
  apply_count(app, unread.window_title, count, unreachable);
  start_quiet_period(app, unread);
}

void set_unreachable(platform::App& app, UnreadState& unread, std::optional<std::string> line) {
  {
    std::lock_guard lock(unread.mutex);
    if (unread.unreachable == line) return;
    unread.unreachable = line;
    // What was shown is gone: the next count from the service is news,
    // whatever it is.
    unread.throttle = ChangeThrottle<std::int64_t>{0};
  }
  apply_count(app, unread.window_title, 0, line);
}

}  // namespace ostrel::base
