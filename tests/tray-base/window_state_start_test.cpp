#include "tray_fixture.h"

namespace tray_test {
namespace {

using ostrel::platform::PageLoadKind;

const std::string start_minimised_file = R"({"opacity": 1.0, "alwaysOnTop": false, "startMinimised": true})";

class StartUp : public TrayWorld {
 protected:
  int shows() {
    auto calls = window_calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "show") +
                            std::count(calls.begin(), calls.end(), "bring_to_front"));
  }
  void page_load(PageLoadKind kind, const std::string& label = "main") {
    on_ui([&] {
      ostrel::tray_base::handle_page_load(*app, layer(), *backend->window(label), "https://mail.example/", kind);
    });
    settle();
  }
};

TEST_F(StartUp, StartHiddenRule) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> settings;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {"nothing asks for it", {"ostrel-mail"}, std::nullopt, false},
      {"the argument", {"ostrel-mail", "--start-minimised"}, std::nullopt, true},
      {"the argument among others", {"ostrel-mail", "-v", "--start-minimised", "x"}, std::nullopt, true},
      {"case differs", {"ostrel-mail", "--Start-Minimised"}, std::nullopt, false},
      {"other spelling", {"ostrel-mail", "--start-minimized"}, std::nullopt, false},
      {"with a value", {"ostrel-mail", "--start-minimised=1"}, std::nullopt, false},
      {"trailing blank", {"ostrel-mail", "--start-minimised "}, std::nullopt, false},
      {"part of a longer argument", {"ostrel-mail", "x--start-minimised"}, std::nullopt, false},
      {"the program's own name does not count", {"--start-minimised"}, std::nullopt, false},
      {"the stored setting", {"ostrel-mail"}, start_minimised_file, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions o;
    o.args = c.args;
    o.settings_text = c.settings;
    start(o);
    EXPECT_EQ(ostrel::tray_base::should_start_hidden(*app, layer()), c.hidden);
    TearDown();
    SetUp();
  }
}

TEST_F(StartUp, AHiddenStartWithNoTrayIconOnScreenStartsMinimised) {
  struct Case {
    const char* name;
    bool shown_at_start;
    bool minimised;
  };
  const std::vector<Case> cases = {
      {"no tray host", false, true},
      {"the icon is on screen from the start", true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions o;
    o.args = {"ostrel-mail", "--start-minimised"};
    start(o);
    on_ui([&] { ASSERT_TRUE(ostrel::tray_base::build_tray(*app, layer(), std::string("Ostrel Mail"))); });
    auto tray = backend->tray(std::string(ostrel::tray_base::tray_id));
    ASSERT_TRUE(tray);
    tray->hosted = c.shown_at_start;
    sleeper->gate(200ms);
    on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });
    settle();
    if (c.minimised) {
      // It waits a little for the desktop to show the icon, then gives up.
      ASSERT_TRUE(sleeper->wait_for(200ms));
      sleeper->open_all();
      for (int i = 0; i < 2000 && !window()->visible; ++i) std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(window()->visible);
      EXPECT_TRUE(window()->minimized);
      EXPECT_EQ(sleeper->count(200ms), 10) << "about two seconds";
      auto calls = window_calls();
      EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"minimize", "show"}));
    } else {
      EXPECT_EQ(sleeper->count(200ms), 0) << "nothing to wait for";
      EXPECT_FALSE(window()->visible);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(StartUp, ArgumentCountsBeforeTheSettingsAreLoaded) {
  auto fake = std::make_unique<FakeBackend>();
  auto built = ostrel::platform::AppBuilder{}.args({"ostrel-mail", "--start-minimised"}).build(std::move(fake));
  ASSERT_TRUE(built.ok());
  ostrel::tray_base::TrayBase fresh;
  EXPECT_TRUE(ostrel::tray_base::should_start_hidden(**built, fresh));
}

TEST_F(StartUp, InitialStateShowsOnceAndAppliesTheStoredState) {
  StartOptions o;
  o.settings_text = R"({"opacity": 0.5, "alwaysOnTop": true, "startMinimised": false})";
  start(o);
  sleeper->gate(150ms);
  on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });
  settle();
  EXPECT_TRUE(window()->visible);
  EXPECT_TRUE(window()->always_on_top);
  EXPECT_EQ(window()->alpha, std::optional<std::uint8_t>(128));
  EXPECT_EQ(shows(), 1);
  ASSERT_TRUE(sleeper->wait_for(150ms));
  sleeper->release(150ms);

  // A second call applies the state again but never shows again.
  on_ui([&] { ostrel::tray_base::hide_main_window(*app, layer()); });
  on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });
  settle();
  EXPECT_FALSE(window()->visible);
  EXPECT_EQ(sleeper->count(150ms), 1) << "one show-retry thread per process";
}

TEST_F(StartUp, HiddenStartsStayHiddenThroughPageLoads) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> settings;
  };
  const std::vector<Case> cases = {
      {"stored Start Minimised", {"ostrel-mail"}, start_minimised_file},
      {"argument", {"ostrel-mail", "--start-minimised"}, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions o;
    o.args = c.args;
    o.settings_text = c.settings;
    o.facilities = true;
    start(o);
    // The tray icon is on screen, so the window can come back from there.
    on_ui([&] { ASSERT_TRUE(ostrel::tray_base::build_tray(*app, layer(), std::string("Ostrel Mail"))); });
    on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });
    settle();
    window()->fire_page_load("https://mail.example/", PageLoadKind::finished);
    settle();
    EXPECT_EQ(shows(), 0);
    EXPECT_FALSE(window()->visible);
    EXPECT_TRUE(sleeper->log().empty()) << "no show-retry thread";
    {
      std::lock_guard l(backend->mutex);
      EXPECT_TRUE(backend->launch_at_login_calls.empty()) << "a start never changes the login registration";
    }

    // A second launch brings the window forward all the same.
    backend->second_instance({"ostrel-mail", "--start-minimised"}, "/");
    settle();
    EXPECT_TRUE(window()->visible);
    TearDown();
    SetUp();
  }
}

TEST_F(StartUp, ShowRetryChecksAt150And550And1750Milliseconds) {
  StartOptions o;
  o.window = false;  // every show gives up: the retries run their full course
  start(o);
  for (auto d : {150ms, 400ms, 1200ms}) sleeper->gate(d);
  on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });

  for (auto d : {150ms, 400ms, 1200ms}) {
    ASSERT_TRUE(sleeper->wait_for(d));
    settle();
    sleeper->release(d);
  }
  settle();
  EXPECT_EQ(sleeper->log(), (std::vector<std::chrono::milliseconds>{150ms, 400ms, 1200ms}))
      << "only the retry thread waits; the UI thread never does";
}

TEST_F(StartUp, ShowRetryStopsOnceTheWindowWasShown) {
  start();
  sleeper->gate(150ms);
  on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });
  ASSERT_TRUE(sleeper->wait_for(150ms));
  settle();  // the first show has run
  sleeper->release(150ms);
  // The thread ends after its first check; give it a moment, then look.
  for (int i = 0; i < 50 && sleeper->count(400ms) == 0; ++i) std::this_thread::sleep_for(2ms);
  settle();
  EXPECT_EQ(sleeper->count(400ms), 0);
  EXPECT_EQ(shows(), 1);
}

TEST_F(StartUp, ShowRetryStopsWhenStartMinimisedIsSwitchedOn) {
  StartOptions o;
  o.window = false;
  start(o);
  sleeper->gate(150ms);
  on_ui([&] { ostrel::tray_base::apply_initial_state(*app, layer()); });
  ASSERT_TRUE(sleeper->wait_for(150ms));
  settle();
  auto* state = &layer();
  {
    std::lock_guard l(state->settings_mutex);
    state->settings.start_minimised = true;
  }
  int pauses_before = sleeper->count(10ms);
  sleeper->release(150ms);
  for (int i = 0; i < 50 && sleeper->count(400ms) == 0; ++i) std::this_thread::sleep_for(2ms);
  settle();
  EXPECT_EQ(sleeper->count(400ms), 0);
  EXPECT_EQ(sleeper->count(10ms), pauses_before) << "no further show";
}

TEST_F(StartUp, FirstFinishedLoadOfTheMainWindowShowsIt) {
  start();
  on_ui([&] { ASSERT_TRUE(app->create_window({.label = "other"}).ok()); });
  page_load(PageLoadKind::started);
  page_load(PageLoadKind::finished, "other");
  EXPECT_EQ(shows(), 0);
  page_load(PageLoadKind::finished);
  EXPECT_EQ(shows(), 1);
  on_ui([&] { ostrel::tray_base::hide_main_window(*app, layer()); });
  page_load(PageLoadKind::finished);
  EXPECT_EQ(shows(), 1) << "later loads leave a hidden window hidden";
}

TEST_F(StartUp, FacilitiesAreRegistered) {
  StartOptions o;
  o.facilities = true;
  start(o);
  EXPECT_TRUE(app->has_opener());
  EXPECT_TRUE(app->has_autostart());
  EXPECT_TRUE(static_cast<bool>(backend->options.on_second_instance));
  ASSERT_TRUE(app->set_launch_at_login(true).ok());
  std::lock_guard l(backend->mutex);
  EXPECT_TRUE(backend->launch_at_login_calls.at(0).second.empty()) << "started at login without arguments";
}

}  // namespace
}  // namespace tray_test
