// An application with its tray and the real update checks (the build's
// updater over libcurl), freed as soon as the first check has begun, then
// the end of the process with its exit handlers: the stop waits for the
// run, so no update thread is inside libcurl's set-up or the application
// while the process tears its libraries down. Each round is a process of
// its own: libcurl's set-up runs once per process.
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "shell_fixture.h"
#include "tray-base/tray.h"
#include "tray-base/update_flow.h"

namespace ostrel::base::testing {
namespace {

using AppLifetimeTest = ShellFixture;

TEST_F(AppLifetimeTest, AnApplicationFreedAsItsFirstCheckBeginsLetsTheProcessEndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 20; ++round) {
    EXPECT_EXIT(
        {
          build();
          std::atomic<bool> begun{false};
          shell.tray.make_updater = [&begun](platform::App& a) {
            begun = true;
            return tray_base::make_default_updater(a);
          };
          if (!tray_base::build_tray(*app, shell.tray, std::string("Ostrel Mail"))) std::abort();  // starts the checks
          if (!wait_until([&] { return begun.load(); })) std::abort();
          // Each round ends the process a little later after the check began
          // (0 to 6 ms), so that some round ends it while libcurl is being set up.
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300 * round);
          while (std::chrono::steady_clock::now() < until) {
          }
          shell.tray.quitting.store(true);
          shell.tray.update_runs.stop();
          app.reset();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

}  // namespace
}  // namespace ostrel::base::testing
