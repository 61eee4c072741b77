#include "tray_fixture.h"

namespace tray_test {
namespace {

using ostrel::tray_base::apply_opacity;

class WindowState : public TrayWorld {
 protected:
  std::vector<std::string> scripts() {
    auto w = window();
    std::lock_guard l(w->mutex);
    return w->scripts;
  }
};

TEST_F(WindowState, ShowRestoresRaisesAndFocusesAMinimisedWindow) {
  start();
  window()->minimized = true;
  on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"bring_to_front", "set_always_on_top:true", "set_focus",
                                                      "set_always_on_top:false", "set_opacity:255"}));
  EXPECT_FALSE(window()->minimized);
  EXPECT_TRUE(window()->visible);
  EXPECT_FALSE(window()->always_on_top);
  EXPECT_TRUE(flags().presented);
  EXPECT_TRUE(flags().ever_shown);
}

TEST_F(WindowState, ShowKeepsAPersistedAlwaysOnTop) {
  StartOptions o;
  o.settings_text = R"({"opacity": 1.0, "alwaysOnTop": true, "startMinimised": false})";
  start(o);
  on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"bring_to_front", "set_focus", "set_opacity:255"}));
}

TEST_F(WindowState, ShowWithoutWindowLooksAgainBehindQueuedTasksThenGivesUp) {
  StartOptions o;
  o.window = false;
  start(o);
  on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
  settle();
  EXPECT_TRUE(sleeper->log().empty()) << "the UI thread never waits";
  EXPECT_FALSE(flags().presented);
  EXPECT_FALSE(flags().ever_shown);
}

TEST_F(WindowState, ShowFindsAWindowBuiltByATaskQueuedBehindIt) {
  StartOptions o;
  o.window = false;
  start(o);
  on_ui([&] {
    ostrel::tray_base::show_main_window(*app, layer());
    // Queued after show's first look: a wait on this thread could never see it.
    (void)app->post([this] { ASSERT_TRUE(app->create_window({.label = "main"}).ok()); });
  });
  settle();
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->visible);
  EXPECT_TRUE(flags().ever_shown);
  EXPECT_TRUE(sleeper->log().empty());
}

TEST_F(WindowState, FindMainWindowFallsBackToAnyWindow) {
  StartOptions o;
  o.window = false;
  start(o);
  EXPECT_EQ(ostrel::tray_base::find_main_window(*app, layer()), nullptr);
  on_ui([&] { ASSERT_TRUE(app->create_window({.label = "other"}).ok()); });
  ASSERT_NE(ostrel::tray_base::find_main_window(*app, layer()), nullptr);
  EXPECT_EQ(ostrel::tray_base::find_main_window(*app, layer())->label(), "other");
  on_ui([&] { ASSERT_TRUE(app->create_window({.label = "main"}).ok()); });
  EXPECT_EQ(ostrel::tray_base::find_main_window(*app, layer())->label(), "main");
}

TEST_F(WindowState, HideFromAnyThreadHidesOnTheUiThread) {
  start();
  on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
  clear_window_calls();
  ostrel::tray_base::hide_main_window_async(*app, layer());
  settle();
  EXPECT_EQ(window_calls(), std::vector<std::string>{"hide"});
  EXPECT_FALSE(window()->visible);
  EXPECT_FALSE(flags().presented);
  EXPECT_TRUE(flags().ever_shown);
}

TEST_F(WindowState, OpacityFallsBackToThePageScript) {
  struct Case {
    const char* name;
    double value;
    bool blends;
    std::string script;
    std::optional<int> alpha;
  };
  const std::vector<Case> cases = {
      {"window alpha clears the page's opacity", 0.5, true, "document.documentElement.style.opacity = '';", 128},
      {"opaque clears it too", 1.0, true, "document.documentElement.style.opacity = '';", 255},
      {"clamped before the window sees it", -2.0, true, "document.documentElement.style.opacity = '';", 0},
      {"no compositor: whole number", 1.0, false, "document.documentElement.style.opacity = '1';", std::nullopt},
      {"no compositor: clamped", 3.0, false, "document.documentElement.style.opacity = '1';", std::nullopt},
      {"no compositor: below zero", -2.0, false, "document.documentElement.style.opacity = '0';", std::nullopt},
      {"no compositor: fraction", 0.75, false, "document.documentElement.style.opacity = '0.75';", std::nullopt},
  };
  start();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard l(window()->mutex);
      window()->blends = c.blends;
      window()->alpha.reset();
    }
    clear_window_calls();
    on_ui([&] { apply_opacity(*app, layer(), c.value); });
    EXPECT_EQ(scripts(), std::vector<std::string>{c.script});
    EXPECT_EQ(window()->alpha ? std::optional<int>(*window()->alpha) : std::nullopt, c.alpha);
  }
}

TEST_F(WindowState, OpacityWithoutWindowDoesNothing) {
  StartOptions o;
  o.window = false;
  start(o);
  on_ui([&] { apply_opacity(*app, layer(), 0.5); });
  EXPECT_TRUE(sleeper->log().empty()) << "no retry for opacity";
}

TEST_F(WindowState, ShowAppliesTheStoredOpacityNatively) {
  StartOptions o;
  o.settings_text = R"({"opacity": 0.5})";
  start(o);
  on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
  EXPECT_EQ(window()->alpha, std::optional<std::uint8_t>(128));
  EXPECT_TRUE(scripts().empty()) << "show leaves the page's style alone";
}

TEST_F(WindowState, FocusChangesOfTheMainWindowSetPresented) {
  start();
  ostrel::platform::WindowEvent focus{ostrel::platform::WindowEvent::Kind::focus_changed, true};
  on_ui([&] { app->dispatch_window_event(*window(), focus); });
  EXPECT_TRUE(flags().presented);
  ostrel::platform::WindowEvent blur{ostrel::platform::WindowEvent::Kind::focus_changed, false};
  on_ui([&] { app->dispatch_window_event(*window(), blur); });
  EXPECT_FALSE(flags().presented);
  EXPECT_FALSE(flags().ever_shown);
}

// A window hidden without a tray on screen could never be brought back:
// the close minimises it then, and hides it again once a tray host shows up.
TEST_F(WindowState, CloseHidesToATrayOnScreenAndMinimisesOtherwise) {
  enum class Tray { hosted, no_host, none };
  struct Case {
    Tray tray;
    bool hidden, minimised;
  } cases[] = {{Tray::hosted, true, false}, {Tray::no_host, false, true}, {Tray::none, false, true}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    StartOptions o;
    o.icon = true;
    start(o);
    if (c.tray != Tray::none) {
      on_ui([&] { ASSERT_TRUE(ostrel::tray_base::build_tray(*app, layer(), std::nullopt)); });
      backend->tray("main-tray")->hosted = c.tray == Tray::hosted;
    }
    on_ui([&] { ostrel::tray_base::show_main_window(*app, layer()); });
    ostrel::platform::WindowEvent close;
    on_ui([&] { app->dispatch_window_event(*window(), close); });
    settle();
    EXPECT_TRUE(close.close_prevented);
    auto w = window();
    std::lock_guard l(w->mutex);
    EXPECT_EQ(!w->visible, c.hidden) << static_cast<int>(c.tray);
    EXPECT_EQ(w->minimized, c.minimised) << static_cast<int>(c.tray);
  }
}

TEST_F(WindowState, OnlyTheMainWindowClosesToTheTray) {
  start();
  on_ui([&] { ASSERT_TRUE(app->create_window({.label = "other"}).ok()); });
  auto other = backend->window("other");
  ostrel::platform::WindowEvent close;
  on_ui([&] { app->dispatch_window_event(*other, close); });
  settle();
  EXPECT_FALSE(close.close_prevented);
  ostrel::platform::WindowEvent focus{ostrel::platform::WindowEvent::Kind::focus_changed, true};
  on_ui([&] { app->dispatch_window_event(*other, focus); });
  EXPECT_FALSE(flags().presented);
}

}  // namespace
}  // namespace tray_test
