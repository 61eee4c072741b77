// The assembled application over the fake backend: start-up failure, the
// hand-over to a running instance, and the ordinary ways out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "app/build_settings.h"
#include "ostrel-base/run.h"
#include "support/fake_backend.h"
#include "core/process_id.h"
#include "tray-base/state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::testing::FakeBackend;

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ostrel-run-" + std::to_string(ostrel::current_process_id()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    auto made = ostrel::app::materialize_build_settings();
    ASSERT_TRUE(made.ok());
    config = {"Ostrel Mail", "https://www.mail.example/mail", made->identifier, made->default_icon,
              made->start_page_html};
    auto fake = std::make_unique<FakeBackend>();
    fake->roaming = root / "roaming";
    fake->downloads = root / "downloads";
    backend_owner = std::move(fake);
    backend = backend_owner.get();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Runs the program on a thread of its own, as main would.
  void launch(std::vector<std::string> args = {"ostrel-mail"}) {
    status = std::async(std::launch::async, [this, args, owner = std::move(backend_owner)]() mutable {
      return ostrel::base::run(config, std::move(owner), args, shell);
    });
  }
  // Waits until set-up has finished and the loop runs: the tray exists once
  // set-up has, and exit requests reach the session only once the loop runs.
  bool started() {
    for (int i = 0; i < 2000; ++i) {
      if (backend->tray("main-tray") && backend->running) return true;
      if (status.wait_for(5ms) == std::future_status::ready) return false;
    }
    return false;
  }
  int exit_status() {
    EXPECT_EQ(status.wait_for(60s), std::future_status::ready);
    return status.get();
  }
  void choose(const std::string& id) {
    backend->run_on_ui([&] { backend->tray("main-tray")->options.on_menu(id); });
  }

  fs::path root;
  ostrel::base::ShellConfig config;
  std::unique_ptr<FakeBackend> backend_owner;
  FakeBackend* backend = nullptr;
  std::future<int> status;
  // Never freed: the program's threads may outlive the test.
  ostrel::base::Shell& shell = *new ostrel::base::Shell();
};

TEST_F(Run, FailingSetupGivesStatus101OneFatalLineAndANoticeWithTheCause) {
  // The data folder cannot be made: the settings file cannot be written.
  std::ofstream(root / "roaming") << "not a folder";
  std::vector<std::pair<std::string, std::string>> notices;
  std::vector<std::string> violations;
  backend->on_startup_failure = [&](const FakeBackend& fake) {
    notices = fake.startup_failures;
    violations = fake.violations;
  };
  ::testing::internal::CaptureStderr();
  launch();
  int code = exit_status();
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(violations.empty()) << violations.front();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "Ostrel Mail");
  EXPECT_TRUE(notices[0].second.starts_with("Ostrel Mail could not start.\n\n")) << notices[0].second;
  // Workers of earlier tests may log beside it; the fatal message is one line.
  std::vector<std::string> fatal;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("[ostrel] fatal")) fatal.push_back(line);
  ASSERT_EQ(fatal.size(), 1u) << err;
  EXPECT_TRUE(fatal[0].starts_with("[ostrel] fatal: building the application failed: ")) << err;
  EXPECT_GT(fatal[0].size(), std::string("[ostrel] fatal: building the application failed: ").size());
  // The notice gives the same cause as the log line.
  auto cause = fatal[0].substr(std::string("[ostrel] fatal: building the application failed: ").size());
  EXPECT_TRUE(notices[0].second.ends_with(cause)) << notices[0].second << " / " << cause;
}

TEST_F(Run, ABackendThatCannotStartIsToldToo) {
  bool told = false;
  backend->init_error = "gtk init: cannot open the display";
  backend->on_startup_failure = [&](const FakeBackend& fake) {
    told = fake.startup_failures.size() == 1 && fake.startup_failures[0].second.ends_with(*backend->init_error);
  };
  ::testing::internal::CaptureStderr();
  launch();
  EXPECT_EQ(exit_status(), 101);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(told);
}

TEST_F(Run, SecondLaunchHandsOverAndEndsWithZero) {
  backend->other_instance_running = true;
  bool told = false;
  backend->on_startup_failure = [&](const FakeBackend&) { told = true; };
  launch({"ostrel-mail", "--start-minimised"});
  EXPECT_EQ(exit_status(), 0);
  EXPECT_FALSE(told) << "a hand-over is no failure";
}

TEST_F(Run, CloseHidesAndQuitFromTheTrayEndsWithZero) {
  launch();
  ASSERT_TRUE(started());
  auto& app = *backend->app();
  auto window = backend->window("main");
  ASSERT_NE(window, nullptr);
  backend->drain();
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->decorations);

  // The window's close only hides it; the program keeps running.
  ostrel::platform::WindowEvent close;
  backend->run_on_ui([&] { app.dispatch_window_event(*window, close); });
  backend->drain();
  EXPECT_TRUE(close.close_prevented);
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(status.wait_for(0s), std::future_status::timeout);
  // Held here: the backend goes with the App when run() returns.
  auto tray = backend->tray("main-tray");
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->visible);

  choose("quit");
  EXPECT_EQ(exit_status(), 0);
  EXPECT_TRUE(window->destroyed);
  EXPECT_FALSE(tray->visible);
}

TEST_F(Run, OtherExitRequestsAreHandedToTheSessionAndEndWithZero) {
  launch();
  ASSERT_TRUE(started());
  auto& app = *backend->app();
  // Read when the loop is told to end: once run() returns, the App is gone.
  std::optional<bool> quitting_at_exit;
  backend->on_quit = [&](int) { quitting_at_exit = shell.tray.quitting.load(); };
  // An exit request the event loop raises by itself, not through Quit: the
  // session holds it once, saves, marks the process as quitting and exits.
  backend->run_on_ui([&] { app.request_exit(0); });
  EXPECT_EQ(exit_status(), 0);
  EXPECT_EQ(quitting_at_exit, true);
}

}  // namespace
