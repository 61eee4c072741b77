// The update flow over the fake backend, with a real updater talking to the
// local HTTPS release server.
#include "tray-base/update_flow.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <condition_variable>
#include <thread>

#include "ostrel/build_config.h"
#include "support/fake_backend.h"
#include "core/timing.h"
#include "release_server.h"
#include "tray-base/state.h"
#include "tray-base/tray_presence.h"

namespace ostrel::tray_base {
namespace {

using namespace updater::testing;
using json = nlohmann::json;
using ostrel::testing::FakeBackend;

const std::string tray_app_name = "Mail Tray";  // differs from the product name on purpose
const std::string running_version(build_config::version);
constexpr std::string_view unreachable =
    "Could not reach the update server. Check the network connection and try again later.";

class UpdateFlowTest : public ::testing::Test {
 protected:
  // A failure here must fail the tests, not skip them.
  static void SetUpTestSuite() {
    try {
      publish_fixtures();
    } catch (const std::exception& e) {
      setup_error_ = e.what();
    }
  }
  static void publish_fixtures() {
    server_ = new ReleaseServer();
    auto& s = *server_;
    auto sig = s.publish_signed("setup.exe", "MZ installer");
    s.publish_json("newer.json", {{"version", "9.0.0"}, {"url", s.url("setup.exe")}, {"signature", sig}});
    s.publish_json("same.json", {{"version", running_version}, {"url", s.url("setup.exe")}, {"signature", sig}});
    auto deb_sig = s.publish_signed("ostrel-mail_9.0.0_amd64.deb", s.debian_package("9.0.0"));
    auto entry = [](const std::string& url, const std::string& signature) {
      return json{{"url", url}, {"signature", signature}};
    };
    s.publish_json("linux.json", {{"version", "9.0.0"},
                                  {"platforms",
                                   {{"linux-x86_64", entry(s.url("ostrel-mail_9.0.0_amd64.deb"), deb_sig)},
                                    {"windows-x86_64", entry(s.url("setup.exe"), sig)}}}});
    s.publish("not-json.json", "<html>Moved</html>");
    auto other_sig = s.publish_signed("other.exe", "MZ another installer");
    s.publish_json("bad-signature.json", {{"version", "9.0.0"}, {"url", s.url("setup.exe")}, {"signature", other_sig}});
    s.publish_json("windows-only.json",
                   {{"version", "9.0.0"}, {"platforms", {{"windows-x86_64", entry(s.url("setup.exe"), sig)}}}});
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    ASSERT_TRUE(setup_error_.empty()) << "release server set-up: " << setup_error_;
    auto backend = std::make_unique<FakeBackend>();
    fake = backend.get();
    auto built =
        platform::AppBuilder().args({"/opt/ostrel/ostrel-mail", "--start-minimised"}).build(std::move(backend));
    ASSERT_TRUE(built.ok());
    app = std::move(*built);
    tray.app_name = tray_app_name;
    use_manifest("same.json");
    tray.events.update_status.connect([this](const UpdateStatus& update) {
      std::lock_guard lock(mutex);
      events.push_back({{"status", update.status}, {"detail", update.detail ? json(*update.detail) : json()}});
      cv.notify_all();
    });
  }
  void TearDown() override {
    tray.update_runs.stop();  // before the application goes
    set_sleeper(nullptr);
  }

  void use_manifest(const std::string& name) { use_endpoints({server_->url(name)}); }
  void use_endpoints(std::vector<std::string> endpoints) {
    tray.make_updater = [this, endpoints](platform::App& a) -> Result<std::unique_ptr<updater::Updater>> {
      char name[16] = {0};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        std::lock_guard lock(mutex);
        thread_names.push_back(name);
      }
      auto copy = updater::this_running_copy({a.args().begin() + 1, a.args().end()});
      copy.os = copy_os;
      if (copy_os == "windows")
        copy.installer_kind = updater::InstallerKind::nsis;
      else
        copy.installer_kind.reset();
      std::shared_ptr<updater::InstallerLauncher> used = launcher;
      if (copy_os == "linux") used = updater::make_default_installer_launcher();
      return updater::Updater::create(server_->settings(endpoints), copy, server_->client(), used);
    };
  }

  // Runs one flow and returns what it wrote to stderr.
  std::string run_flow(bool manual) {
    ::testing::internal::CaptureStderr();
    check_for_updates(*app, tray, manual);
    fake->drain();
    return ::testing::internal::GetCapturedStderr();
  }
  std::vector<json> wait_for_events(std::size_t count) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return events.size() >= count; });
    return events;
  }
  std::vector<std::pair<std::string, std::string>> dialogs() {
    fake->drain();
    std::lock_guard lock(fake->mutex);
    return fake->message_boxes;
  }
  static json status(const std::string& s, const json& detail) { return {{"status", s}, {"detail", detail}}; }

  static ReleaseServer* server_;
  static std::string setup_error_;
  FakeBackend* fake = nullptr;
  std::unique_ptr<platform::App> app;
  // Never freed: a check started by a click may still run after the test.
  TrayBase& tray = *new TrayBase();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::string copy_os = "windows";  // "linux": the real launcher, with a stand-in opener
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<json> events;
  std::vector<std::string> thread_names;
};
ReleaseServer* UpdateFlowTest::server_;
std::string UpdateFlowTest::setup_error_;

TEST_F(UpdateFlowTest, ManualCheckUpToDate) {
  EXPECT_EQ(run_flow(true), "");
  EXPECT_EQ(wait_for_events(2), (std::vector<json>{status("checking", nullptr), status("uptodate", running_version)}));
  EXPECT_EQ(
      dialogs(),
      (std::vector<std::pair<std::string, std::string>>{
          {tray_app_name + " \u2014 Up to Date", "You're running the latest version (" + running_version + ")."}}));
}

TEST_F(UpdateFlowTest, PeriodicCheckUpToDateIsSilent) {
  EXPECT_EQ(run_flow(false), "");
  EXPECT_EQ(wait_for_events(1), (std::vector<json>{status("uptodate", running_version)}));
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(UpdateFlowTest, FailuresBeforeTheDownload) {
  struct Case {
    const char* name;
    bool manual;
    std::vector<std::string> endpoints;
    std::string line;   // stderr
    std::string error;  // the technical text: the log line and the event's detail
    bool checking;      // "checking" sent first
    std::string plain;  // what the dialog says instead
  } cases[] = {
      {"no endpoints, manual",
       true,
       {},
       "[updater] unavailable: Updater does not have any endpoints set.\n",
       "Updater does not have any endpoints set.",
       false,
       "This copy is not set up to look for updates."},
      {"404, manual",
       true,
       {server_->url("status/404")},
       "[updater] check failed: Could not fetch a valid release JSON from the remote\n",
       "Could not fetch a valid release JSON from the remote",
       true,
       std::string(unreachable)},
      {"404, periodic",
       false,
       {server_->url("status/404")},
       "[updater] check failed: Could not fetch a valid release JSON from the remote\n",
       "Could not fetch a valid release JSON from the remote",
       false,
       ""},
      {"nobody listening, manual", true, {"https://127.0.0.1:1/latest.json"}, "", "", true, std::string(unreachable)},
      {"not a manifest, manual",
       true,
       {server_->url("not-json.json")},
       "[updater] check failed: invalid release JSON: the response body is not valid JSON\n",
       "invalid release JSON: the response body is not valid JSON",
       true,
       "The update server's answer could not be read."},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      events.clear();
    }
    {
      std::lock_guard lock(fake->mutex);
      fake->message_boxes.clear();
    }
    use_endpoints(c.endpoints);
    auto line = run_flow(c.manual);
    auto got = wait_for_events(c.checking ? 2 : 1);
    ASSERT_FALSE(got.empty()) << c.name;
    if (c.line.empty()) {
      // The system's own words (refused connection): only their shape is fixed.
      EXPECT_TRUE(line.starts_with("[updater] check failed: http: request to https://127.0.0.1:1/")) << line;
    } else {
      EXPECT_EQ(line, c.line) << c.name;
      EXPECT_EQ(got.back(), status("error", c.error)) << c.name;
    }
    EXPECT_EQ(got.back()["status"], "error") << c.name;
    EXPECT_EQ(got.size(), c.checking ? 2u : 1u) << c.name;
    if (c.checking) {
      EXPECT_EQ(got.front(), status("checking", nullptr)) << c.name;
    }
    std::vector<std::pair<std::string, std::string>> expected_dialogs;
    if (c.manual)
      expected_dialogs.push_back(
          {tray_app_name + " \u2014 Check for Updates", "Could not check for updates.\n\n" + c.plain});
    EXPECT_EQ(dialogs(), expected_dialogs) << c.name;
    // Addresses and library texts stay in the log.
    for (const auto& [title, body] : dialogs()) EXPECT_EQ(body.find("http"), std::string::npos) << body;
  }
}

TEST_F(UpdateFlowTest, PeriodicCheckFindsAReleaseAndTheInstallerIsBlocked) {
  use_manifest("newer.json");
  bool hook_ran = false;
  auto state = (&tray);
  state->before_quit_hook = std::make_shared<std::function<void()>>([&] { hook_ran = true; });
  bool quitting_at_launch = true;
  launcher->on_launch = [&] { quitting_at_launch = tray.quitting.load(); };

  auto err = run_flow(false);
  EXPECT_EQ(err, "[updater] found " + running_version +
                     " -> 9.0.0, downloading\u2026\n[updater] install failed: " + std::string(blocked_launch) + "\n");
  EXPECT_EQ(wait_for_events(2),
            (std::vector<json>{status("available", "9.0.0"), status("error", std::string(blocked_launch))}));
  EXPECT_TRUE(dialogs().empty());
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].package_bytes, "MZ installer");
  // The program never started to quit: the session keeps saving, closing
  // keeps hiding the window.
  EXPECT_FALSE(quitting_at_launch);
  EXPECT_FALSE(tray.quitting.load());
  EXPECT_EQ(launcher->exits, 0);
  EXPECT_FALSE(hook_ran) << "no exit, so no exit save";
  EXPECT_TRUE(state->before_quit_hook) << "the hook stays registered";
  // The relaunched copy gets this process's arguments, without the program.
  EXPECT_EQ(launcher->launches[0].command.parameters, "/P /R /UPDATE /ARGS --start-minimised");
}

TEST_F(UpdateFlowTest, ManualCheckFindsAReleaseAndTheInstallerIsBlocked) {
  use_manifest("newer.json");
  run_flow(true);
  EXPECT_EQ(wait_for_events(2),
            (std::vector<json>{status("checking", nullptr), status("error", std::string(blocked_launch))}));
  EXPECT_EQ(
      dialogs(),
      (std::vector<std::pair<std::string, std::string>>{
          {tray_app_name + " \u2014 Update Available",
           "Version 9.0.0 is available (you have " + running_version + ").\n\nDownloading and installing\u2026"},
          {tray_app_name + " \u2014 Update Failed",
           "Could not install the update.\n\nThe update could not be downloaded or installed. Try again later."}}));
  EXPECT_FALSE(tray.quitting.load());
}

TEST_F(UpdateFlowTest, AFailedSignatureIsToldInPlainWordsAndLoggedInFull) {
  use_manifest("bad-signature.json");
  auto line = run_flow(true);
  auto got = wait_for_events(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.back()["status"], "error");
  const std::string detail = got.back()["detail"];
  EXPECT_NE(line.find("[updater] install failed: " + detail + "\n"), std::string::npos) << line;
  auto shown = dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], (std::pair<std::string, std::string>{
                          tray_app_name + " \u2014 Update Failed",
                          "Could not install the update.\n\nThe downloaded update could not be verified, so nothing "
                          "was installed."}));
  EXPECT_TRUE(launcher->launches.empty());
}

TEST_F(UpdateFlowTest, AStartedInstallerQuitsAndSavesBeforeTheEnd) {
  use_manifest("newer.json");
  launcher->launch_result = {};
  platform::TrayOptions options;
  options.id = std::string(tray_id);
  auto icon = app->call_on_ui([&] { return app->create_tray(options); });
  ASSERT_TRUE(icon.ok() && icon->ok());
  auto* fake_icon = static_cast<ostrel::testing::FakeTray*>(icon->value().get());
  bool hook_ran = false, quitting_at_launch = true, quitting_at_exit = false, hook_done_at_exit = false;
  bool icon_shown_at_launch = false, icon_shown_at_exit = true;
  auto icon_shown = [fake_icon] {
    std::lock_guard lock(fake_icon->mutex);
    return fake_icon->visible;
  };
  (&tray)->before_quit_hook = std::make_shared<std::function<void()>>([&] { hook_ran = true; });
  launcher->on_launch = [&] {
    quitting_at_launch = tray.quitting.load();
    icon_shown_at_launch = icon_shown();
  };
  launcher->on_exit = [&] {
    quitting_at_exit = tray.quitting.load();
    hook_done_at_exit = hook_ran;
    icon_shown_at_exit = icon_shown();
  };
  EXPECT_EQ(run_flow(false), "[updater] found " + running_version + " -> 9.0.0, downloading\u2026\n");
  EXPECT_EQ(launcher->exits, 1);
  EXPECT_FALSE(quitting_at_launch);
  EXPECT_TRUE(quitting_at_exit);
  EXPECT_TRUE(hook_done_at_exit);
  // The process ends without unwinding: the icon leaves the notification
  // area first, and only once the installer has started.
  EXPECT_TRUE(icon_shown_at_launch);
  EXPECT_FALSE(icon_shown_at_exit);
  std::lock_guard lock(fake->mutex);
  EXPECT_TRUE(fake->violations.empty());
}

TEST_F(UpdateFlowTest, HangingBeforeQuitHookDoesNotStopTheUpdate) {
  use_manifest("newer.json");
  launcher->launch_result = {};
  // The 5-second limit passes at once; the hook never returns on its own.
  set_sleeper([](std::chrono::milliseconds) {});
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  (&tray)->before_quit_hook = std::make_shared<std::function<void()>>([released] { released.wait(); });
  run_flow(false);
  EXPECT_EQ(launcher->exits, 1);
  release->set_value();
}

TEST_F(UpdateFlowTest, LinuxHandsTheDebianPackageToTheDesktopAndKeepsRunning) {
  copy_os = "linux";
  for (bool manual : {false, true}) {
    {
      std::lock_guard lock(mutex);
      events.clear();
    }
    {
      std::lock_guard lock(fake->mutex);
      fake->message_boxes.clear();
    }
    OpenerStandIn opener;
    use_manifest("linux.json");
    EXPECT_EQ(run_flow(manual), "[updater] found " + running_version + " -> 9.0.0, downloading\u2026\n") << manual;
    auto args = opener.arguments();
    ASSERT_EQ(args.size(), 1u) << manual;
    EXPECT_TRUE(args[0].ends_with(".deb")) << args[0];
    EXPECT_TRUE(opener.opened_bytes().starts_with("!<arch>\ndebian-binary")) << manual;
    std::vector<std::pair<std::string, std::string>> expected;
    if (manual)
      expected.push_back(
          {tray_app_name + " \u2014 Update Available",
           "Version 9.0.0 is available (you have " + running_version + ").\n\nDownloading and installing\u2026"});
    expected.push_back({tray_app_name + " \u2014 Restart After Installing",
                        "Version 9.0.0 has been verified and opened in your package installer.\n\nOnce the "
                        "installation has finished, quit " +
                            tray_app_name + " and start it again."});
    EXPECT_EQ(dialogs(), expected) << manual;
    EXPECT_EQ(wait_for_events(1),
              (std::vector<json>{manual ? status("checking", nullptr) : status("available", "9.0.0")}))
        << manual;
    EXPECT_FALSE(tray.quitting.load());
    EXPECT_TRUE(launcher->launches.empty());
  }
}

TEST_F(UpdateFlowTest, LinuxCopyWithOnlyAWindowsEntryFailsTheCheck) {
  copy_os = "linux";
  OpenerStandIn opener;
  use_manifest("windows-only.json");
  const std::string error =
      "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object";
  EXPECT_EQ(run_flow(true), "[updater] check failed: " + error + "\n");
  EXPECT_EQ(wait_for_events(2), (std::vector<json>{status("checking", nullptr), status("error", error)}));
  EXPECT_TRUE(opener.arguments().empty()) << "nothing was downloaded or opened";
}

TEST_F(UpdateFlowTest, FiveClicksRunOneUpdateAndTheOthersJoinIt) {
  copy_os = "linux";
  OpenerStandIn opener;
  use_manifest("linux.json");
  // The first run waits in its start until every click has been made.
  auto make = tray.make_updater;
  std::promise<void> all_clicked;
  auto clicked = all_clicked.get_future().share();
  std::atomic<int> runs{0};
  tray.make_updater = [&, make, clicked](platform::App& a) {
    ++runs;
    clicked.wait();
    return make(a);
  };
  ::testing::internal::CaptureStderr();
  check_updates_now(*app, tray);
  for (int i = 0; i < 200 && runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(runs, 1);
  for (int i = 0; i < 4; ++i) check_for_updates(*app, tray, true);  // as the click threads would
  all_clicked.set_value();
  for (int i = 0; i < 3000 && dialogs().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Let the run end before the app goes away.
  for (int i = 0; i < 3000 && tray.update_running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(runs, 1) << "one check, one download";
  EXPECT_EQ(opener.arguments().size(), 1u) << "the package is handed over once";
  auto shown = dialogs();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{
                          tray_app_name + " \u2014 Check for Updates",
                          "A check for updates is already running. Its result will be shown when it is done."}))
      << "told once, not four times";
  EXPECT_EQ(shown[1].first, tray_app_name + " \u2014 Update Available");
  EXPECT_EQ(shown[2].first, tray_app_name + " \u2014 Restart After Installing");
  EXPECT_NE(err.find("[updater] a check is already running: this request joins it"), std::string::npos) << err;

  // Once it is over, the next click runs again.
  use_manifest("same.json");
  copy_os = "windows";
  run_flow(true);
  EXPECT_EQ(dialogs().back().first, tray_app_name + " \u2014 Up to Date");
}

TEST_F(UpdateFlowTest, APeriodicCheckDuringARunWaitsSilentlyAndAClickMakesTheRunShowItsOutcome) {
  auto make = tray.make_updater;
  std::promise<void> go;
  auto released = go.get_future().share();
  std::atomic<int> runs{0};
  tray.make_updater = [&, make, released](platform::App& a) {
    ++runs;
    released.wait();
    return make(a);
  };
  std::thread periodic([&] { check_for_updates(*app, tray, false); });
  for (int i = 0; i < 200 && runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::testing::internal::CaptureStderr();
  check_for_updates(*app, tray, false);  // the next periodic turn: nothing, not even a log line
  auto quiet = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet, "");
  check_for_updates(*app, tray, true);  // a click joins the periodic run
  go.set_value();
  periodic.join();
  EXPECT_EQ(runs, 1);
  auto shown = dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1],
            (std::pair<std::string, std::string>{tray_app_name + " \u2014 Up to Date",
                                                 "You're running the latest version (" + running_version + ")."}))
      << "the periodic run shows its outcome to the user who joined it";
}

// Before the application goes: the stop ends the request under way (the
// server would stall for the low-speed minute), returns once the run has
// left, tells the user nothing, and no run starts after it.
TEST_F(UpdateFlowTest, AStopEndsTheRunUnderWayTellsNoOneAndLetsNoRunInAfterIt) {
  use_manifest("stall/same.json");
  auto make = tray.make_updater;
  std::atomic<int> made{0};
  tray.make_updater = [&made, make](platform::App& a) {
    ++made;
    return make(a);
  };
  auto server_saw_it = [] {
    auto lines = server_->server().log_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.starts_with("/stall/same.json"); });
  };
  ::testing::internal::CaptureStderr();
  check_updates_now(*app, tray);  // a click: the user would be shown the outcome
  for (int i = 0; i < 3000 && !server_saw_it(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(server_saw_it());
  auto stopping = std::async(std::launch::async, [this] { tray.update_runs.stop(); });
  bool stopped = stopping.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  bool run_left = !tray.update_running;
  check_for_updates(*app, tray, true);  // refused before it touches anything
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stopped) << "the stop waited for the stalled server";
  EXPECT_TRUE(run_left) << "the stop returned while the run was still under way";

  EXPECT_EQ(made, 1);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<json>{status("checking", nullptr)}));
  }
  EXPECT_TRUE(dialogs().empty());
  EXPECT_NE(err.find("[updater] stopped: http: request to " + server_->url("stall/same.json") + " stopped"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("check failed"), std::string::npos) << err;
}

TEST_F(UpdateFlowTest, PeriodicThreadChecksAtOnceThenSleepsADay) {
  std::mutex m;
  std::condition_variable slept_cv;
  std::vector<std::chrono::milliseconds> sleeps;
  // Never fulfilled: the thread stays parked for the rest of the process.
  static auto* park = new std::promise<void>();
  auto parked = park->get_future().share();
  set_sleeper([&m, &sleeps, &slept_cv, parked](std::chrono::milliseconds d) {
    {
      std::lock_guard lock(m);
      sleeps.push_back(d);
    }
    slept_cv.notify_all();
    parked.wait();  // the second check would come a day later
  });
  start_update_checks(*app, tray);
  EXPECT_EQ(wait_for_events(1), (std::vector<json>{status("uptodate", running_version)}));
  {
    std::unique_lock lock(m);
    slept_cv.wait_for(lock, std::chrono::seconds(30), [&] { return !sleeps.empty(); });
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], std::chrono::hours(24));
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(thread_names, (std::vector<std::string>{"updater"}));
  }
  EXPECT_TRUE(dialogs().empty());
}

}  // namespace
}  // namespace ostrel::tray_base
