#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fake_backend.h"

using namespace ostrel;
using namespace ostrel::platform;

namespace {

struct Built {
  ostrel::testing::FakeBackend* backend;
  std::unique_ptr<App> app;
};

Built build(AppBuilder builder = {}) {
  auto backend = std::make_unique<ostrel::testing::FakeBackend>();
  auto* raw = backend.get();
  auto app = builder.build(std::move(backend));
  EXPECT_TRUE(app.ok());
  return {raw, std::move(*app)};
}

}  // namespace

TEST(App, CallOnUiRunsOnTheUiThreadAndReturnsItsValue) {
  auto b = build();
  auto r = b.app->call_on_ui([&] { return b.app->on_ui_thread(); });
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
}

TEST(App, CallOnUiAsyncTimesOutWhenNoAnswerComes) {
  auto b = build();
  auto r = b.app->call_on_ui_async<int>([](std::function<void(int)>) {}, std::chrono::milliseconds(20));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.kind(), ErrorKind::timed_out);
  EXPECT_EQ(r.message(), "timed out waiting for the main thread");
}

TEST(App, ExitRequestCanBePreventedOnceThenPasses) {
  auto b = build();
  int held = 0;
  std::promise<void> ready;
  int code = -1;
  std::thread runner([&] {
    code = b.app->run([&](App&, RunEvent& e) {
      if (e.kind == RunEvent::Kind::ready) ready.set_value();
      if (e.kind == RunEvent::Kind::exit_requested && held++ == 0) e.prevent_exit();
    });
  });
  ready.get_future().wait();  // exit requests reach the handler once the loop runs
  b.app->exit(3);
  b.backend->drain();
  EXPECT_FALSE(b.backend->exit_code.has_value());
  b.app->exit(0);
  runner.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(held, 2);
}

TEST(App, SecondInstanceBuildsNoApp) {
  auto backend = std::make_unique<ostrel::testing::FakeBackend>();
  backend->other_instance_running = true;
  auto app = AppBuilder{}.build(std::move(backend));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(*app, nullptr);
}

TEST(App, FailingSetupFailsTheBuild) {
  auto backend = std::make_unique<ostrel::testing::FakeBackend>();
  auto app = AppBuilder{}.setup([](App&) -> Status { return make_error("boom"); }).build(std::move(backend));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.message(), "boom");
}
