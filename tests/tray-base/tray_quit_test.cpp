#include "tray_fixture.h"

#include "support/thread_name.h"

namespace tray_test {
namespace {

constexpr auto limit = std::chrono::milliseconds(5000);

// A hook that blocks until the test lets it go.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false, entered = false;
  std::string thread_name;
  void enter_and_wait() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock l(m);
    thread_name = name;
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  void let_go() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  bool wait_entered() {
    std::unique_lock l(m);
    return cv.wait_for(l, 10s, [&] { return entered; });
  }
};

class Quit : public TrayWorld {
 protected:
  void SetUp() override {
    TrayWorld::SetUp();
    sleeper->gate(limit);  // the five seconds pass only when a test says so
    start();
    on_ui([&] { ASSERT_TRUE(ostrel::tray_base::build_tray(*app, layer(), std::nullopt).ok()); });
    runner = std::thread([this] { exit_status = app->run(nullptr); });
  }
  void TearDown() override {
    if (runner.joinable()) {
      app->exit(0);
      runner.join();
    }
    // Each run of a hook starts a timer for the limit; let every one of them
    // reach this test's sleeper, so none is left to sleep in the next test.
    EXPECT_TRUE(sleeper->wait_for(limit, hook_runs));
    TrayWorld::TearDown();
  }
  bool exited() {
    std::lock_guard l(backend->mutex);
    return backend->exit_code.has_value();
  }
  void wait_exit() {
    runner.join();
    EXPECT_EQ(exit_status, 0);
  }
  void quit_from_menu() {
    on_ui([&] { backend->tray("main-tray")->options.on_menu("quit"); });
  }
  std::thread runner;
  int exit_status = -1;
  int hook_runs = 0;
};

TEST_F(Quit, WithoutHookExitsAtOnceAndTidiesUp) {
  quit_from_menu();
  EXPECT_TRUE(layer().quitting.load());
  wait_exit();
  EXPECT_TRUE(window()->destroyed);
  EXPECT_EQ(ostrel::tray_base::find_main_window(*app, layer()), nullptr);
  EXPECT_FALSE(backend->tray("main-tray")->visible);
  EXPECT_EQ(sleeper->count(limit), 0) << "no hook, no wait";
}

TEST_F(Quit, HookRunsOnItsOwnThreadBeforeTheExit) {
  std::atomic<bool> exited_before_hook{false};
  std::string name;
  ostrel::tray_base::set_before_quit_hook(layer(), [&] {
    name = ostrel::testing::current_thread_name();
    exited_before_hook = exited();
  });
  hook_runs = 1;
  quit_from_menu();
  wait_exit();
  EXPECT_EQ(name, "before-quit");
  EXPECT_FALSE(exited_before_hook);
}

TEST_F(Quit, HangingHookIsCutOffAfterFiveSeconds) {
  auto hook = std::make_shared<Latch>();
  ostrel::tray_base::set_before_quit_hook(layer(), [hook] { hook->enter_and_wait(); });
  hook_runs = 1;
  quit_from_menu();
  ASSERT_TRUE(hook->wait_entered());
  ASSERT_TRUE(sleeper->wait_for(limit));
  settle();
  EXPECT_FALSE(exited()) << "the exit waits for the hook or the limit";

  sleeper->release(limit);  // five seconds pass
  wait_exit();
  EXPECT_TRUE(window()->destroyed);
  hook->let_go();
}

TEST_F(Quit, TakeRunsTheHookOnceKeepLeavesItRegistered) {
  std::atomic<int> runs{0};
  ostrel::tray_base::set_before_quit_hook(layer(), [&] { ++runs; });
  hook_runs = 3;
  ostrel::tray_base::run_before_quit_hook(layer(), false);
  ostrel::tray_base::run_before_quit_hook(layer(), false);
  EXPECT_EQ(runs, 2);
  ostrel::tray_base::run_before_quit_hook(layer(), true);
  ostrel::tray_base::run_before_quit_hook(layer(), true);
  ostrel::tray_base::run_before_quit_hook(layer(), false);
  EXPECT_EQ(runs, 3);
}

TEST_F(Quit, RegisteringReplacesTheHook) {
  std::atomic<int> first{0}, second{0};
  ostrel::tray_base::set_before_quit_hook(layer(), [&] { ++first; });
  ostrel::tray_base::set_before_quit_hook(layer(), [&] { ++second; });
  hook_runs = 1;
  ostrel::tray_base::run_before_quit_hook(layer(), true);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(Quit, ClosingTheMainWindowHidesItUntilQuitting) {
  on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
  ostrel::platform::WindowEvent close;
  on_ui([&] { app->dispatch_window_event(*window(), close); });
  settle();
  EXPECT_TRUE(close.close_prevented);
  EXPECT_FALSE(window()->visible);
  EXPECT_FALSE(flags().presented);

  layer().quitting.store(true);
  ostrel::platform::WindowEvent close_again;
  on_ui([&] { app->dispatch_window_event(*window(), close_again); });
  EXPECT_FALSE(close_again.close_prevented);
}

}  // namespace
}  // namespace tray_test
