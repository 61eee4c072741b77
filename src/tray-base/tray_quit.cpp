#include "tray_quit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/diag_log.h"
#include "core/thread.h"
#include "core/timing.h"
#include "state.h"
#include "tray_presence.h"
#include "window_state.h"

namespace ostrel::tray_base {
namespace {

constexpr auto before_quit_limit = std::chrono::seconds(5);

// Raised by whichever comes first: the hook returning or the time limit.
struct HookDone {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  bool timed_out = false;

  void raise(bool by_hook) {
    {
      std::lock_guard lock(mutex);
      (by_hook ? finished : timed_out) = true;
    }
    cv.notify_all();
  }
};

}  // namespace

void set_before_quit_hook(TrayBase& tray, std::function<void()> hook) {
  auto shared = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard lock(tray.hook_mutex);
  tray.before_quit_hook = std::move(shared);
}

void run_before_quit_hook(TrayBase& tray, bool take) {
  std::shared_ptr<std::function<void()>> hook;
  {
    std::lock_guard lock(tray.hook_mutex);
    hook = take ? std::move(tray.before_quit_hook) : tray.before_quit_hook;
    if (take) tray.before_quit_hook = nullptr;
  }
  if (!hook) return;
  run_within_quit_limit("before-quit", [hook] { (*hook)(); });
}

void run_within_quit_limit(const std::string& name, std::function<void()> work) {
  auto done = std::make_shared<HookDone>();
  if (!spawn_thread(name, [work = std::move(work), done] {
        work();
        done->raise(true);
      }))
    return;
  // The limit runs on a timer of its own so that its wait goes through the
  // timing seam; whichever of the two ends first releases the caller.
  if (!spawn_thread("quit-limit", [done] {
        sleep_for(before_quit_limit);
        done->raise(false);
      })) {
    std::unique_lock lock(done->mutex);
    done->cv.wait_for(lock, before_quit_limit, [&] { return done->finished; });
    return;
  }
  std::unique_lock lock(done->mutex);
  done->cv.wait(lock, [&] { return done->finished || done->timed_out; });
}

void exit_application(platform::App& app, TrayBase& tray) {
  if (auto window = find_main_window(app, tray)) {
    (void)window->destroy();  // quitting: the process ends right after, window or not
    app.forget_window(window->label());
  }
  remove_tray_icon(app);
  app.exit(0);
}

void remove_tray_icon(platform::App& app) {
  auto remove = [&app] {
    if (auto icon = app.tray_by_id(tray_id)) log_failure(icon->set_visible(false), "[tray] remove the icon at exit");
  };
  // Directly on the UI thread; from another one within the quit limit.
  log_failure(app.call_on_ui(remove, before_quit_limit), "[tray] remove the icon at exit");
}

void quit(platform::App& app, TrayBase& tray) {
  tray.quitting.store(true);
  auto started = spawn_thread("quit", [&app, &tray] {
    run_before_quit_hook(tray, true);
    // Without an event loop to run the orderly end, end the process at once.
    if (!app.post([&app, &tray] { exit_application(app, tray); })) app.exit(0);
  });
  log_failure(started, "[ostrel] quit");
}

}  // namespace ostrel::tray_base
