#include "recovery.h"

#include "ostrel/build_config.h"
#include "core/diag_log.h"
#include "core/timing.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

void navigate_main_later(platform::App& app, std::string address) {
  // Never from inside the engine's callback: the load starts on a later turn of the loop.
  auto posted = app.post([&app, address = std::move(address)] {
    if (auto window = app.get_window(main_window_label)) log_failure(window->navigate(address), "[network] load");
  });
  log_failure(posted, "[network] load");
}

// Runs `then` on the UI thread after `pause`, unless the schedule moved on.
void after_pause(platform::App& app, RecoveryState& recovery, const char* name, std::chrono::milliseconds pause,
                 std::uint64_t RecoveryState::*counter, std::uint64_t expected,
                 void (*then)(platform::App&, RecoveryState&)) {
  auto started = spawn_session_task(recovery.session, name, [&app, &recovery, pause, counter, expected, then] {
    sleep_for(pause);
    // The loop has ended: nothing is left to load.
    (void)app.post([&app, &recovery, counter, expected, then] {
      {
        std::lock_guard lock(recovery.mutex);
        if (recovery.*counter != expected) return;
      }
      then(app, recovery);
    });
  });
  log_failure(started, std::string("[network] ") + name);
}

void show_problem(platform::App& app, RecoveryState& recovery, const std::string& url, const LoadProblem& problem,
                  const std::string& detail) {
  auto& r = recovery;
  int failures = 0;
  std::uint64_t schedule = 0;
  {
    std::lock_guard lock(r.mutex);
    ++r.watch;
    // A retry that fails again keeps the address first asked for (a
    // compose page, say), wherever its redirects led.
    if (!r.problem) {
      r.failed_address = url;
      r.failures = 0;
    }
    r.problem = problem;
    failures = ++r.failures;
    schedule = ++r.schedule;
  }
  const auto pause = retry_pause(failures);
  log_line("[network] " + problem.host + ": " + problem_words(problem) + (detail.empty() ? "" : " (" + detail + ")") +
           "; trying again in " + std::to_string(pause.count() / 1000) + " s");
  set_unreachable(app, recovery.unread, unreachable_tooltip_line(problem));
  if (auto window = app.get_window(main_window_label))
    navigate_main_later(app,
                        window->app_page_url(std::string(unreachable_page_path) + "?try=" + std::to_string(failures)));
  after_pause(app, recovery, "retry", pause, &RecoveryState::schedule, schedule,
              [](platform::App& a, RecoveryState& s) { retry_now(a, s, "scheduled"); });
}

void recovered(platform::App& app, RecoveryState& recovery) {
  auto& r = recovery;
  std::optional<LoadProblem> was;
  {
    std::lock_guard lock(r.mutex);
    was = r.problem;
    r.problem.reset();
    r.failures = 0;
    ++r.schedule;
  }
  if (!was) return;
  log_line("[network] " + was->host + " reached again");
  set_unreachable(app, recovery.unread, std::nullopt);
}

}  // namespace

void recovery_page_load(platform::App& app, RecoveryState& recovery, const std::string& url,
                        platform::PageLoadKind kind) {
  auto& r = recovery;
  if (kind == platform::PageLoadKind::started) {
    std::uint64_t watch = 0;
    {
      std::lock_guard lock(r.mutex);
      watch = ++r.watch;  // whatever was watched before was replaced
      r.status = 0;
    }
    if (!watched_address(url)) return;
    auto started = spawn_session_task(recovery.session, "answer-watch", [&app, &recovery, url, watch] {
      sleep_for(answer_bound);
      (void)app.post([&app, &recovery, url, watch] {
        {
          std::lock_guard lock(recovery.mutex);
          if (recovery.watch != watch) return;
        }
        if (auto problem = no_answer_problem(url)) show_problem(app, recovery, url, *problem, "");
      });
    });
    log_failure(started, "[network] answer watch");
    return;
  }
  if (!watched_address(url)) return;
  {
    std::lock_guard lock(r.mutex);
    ++r.watch;
    if (r.status >= 500) return;  // the error status's own page: our page is on its way
  }
  recovered(app, recovery);
}

void recovery_response(platform::App& app, RecoveryState& recovery, const std::string& url, int status) {
  {
    std::lock_guard lock(recovery.mutex);
    ++recovery.watch;
    recovery.status = status;
  }
  if (auto problem = classify_response(url, status)) show_problem(app, recovery, url, *problem, "");
}

void recovery_load_failed(platform::App& app, RecoveryState& recovery, const platform::LoadFailure& failure) {
  {
    std::lock_guard lock(recovery.mutex);
    ++recovery.watch;
  }
  auto problem = classify_load_failure(failure, app.network_available());
  if (!problem) {
    log_line("[network] load failed: " + failure.detail);
    return;
  }
  show_problem(app, recovery, failure.url, *problem, failure.detail);
}

std::optional<std::string> address_to_retry(RecoveryState& recovery) {
  std::lock_guard lock(recovery.mutex);
  if (!recovery.problem) return std::nullopt;
  return recovery.failed_address;
}

void retry_now(platform::App& app, RecoveryState& recovery, std::string_view why) {
  std::string host;
  {
    std::lock_guard lock(recovery.mutex);
    if (!recovery.problem || recovery.retry_posted) return;
    // The scheduled try stays: should this one end in neither a page nor
    // a failure, that one still comes.
    recovery.retry_posted = true;
    host = recovery.problem->host;
  }
  log_line("[network] trying " + host + " again (" + std::string(why) + ")");
  auto posted = app.post([&app, &recovery] {
    std::string address;
    {
      std::lock_guard lock(recovery.mutex);
      recovery.retry_posted = false;
      if (!recovery.problem) return;
      address = recovery.failed_address;
    }
    if (auto window = app.get_window(main_window_label)) log_failure(window->navigate(address), "[network] load");
  });
  if (!posted) {
    std::lock_guard lock(recovery.mutex);
    recovery.retry_posted = false;
  }
}

void watch_for_recovery(platform::App& app, RecoveryState& recovery) {
  app.network_changed.connect([&app, &recovery] {
    // A new network is a new start: the pauses begin short again.
    {
      std::lock_guard lock(recovery.mutex);
      if (recovery.failures > 1) recovery.failures = 1;
    }
    retry_now(app, recovery, "network changed");
  });
  app.resumed.connect([&app, &recovery] {
    {
      std::lock_guard lock(recovery.mutex);
      if (recovery.failures > 1) recovery.failures = 1;
    }
    retry_now(app, recovery, "woke from suspend");
  });
}

std::optional<std::string> recovery_page(RecoveryState& recovery, std::string_view path,
                                         std::string_view display_name) {
  if (path != unreachable_page_path) return std::nullopt;
  std::optional<LoadProblem> problem;
  {
    std::lock_guard lock(recovery.mutex);
    problem = recovery.problem;
  }
  // Asked for again once the service is back (the engine's history): the
  // window moves on by itself, so an empty problem reads as a plain notice.
  if (!problem) problem = LoadProblem{Unreachable::cannot_connect, "the mail service"};
  return unreachable_page_html(*problem, display_name, build_config::placeholder_hosts);
}

}  // namespace ostrel::base
