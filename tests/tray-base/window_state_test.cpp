#include "tray_fixture.h"

namespace tray_test {
namespace {

using ostrel::platform::NativeWindow;
using ostrel::tray::apply_native_opacity;
using ostrel::tray::apply_opacity;

class WindowState : public TrayWorld {
 protected:
  std::vector<std::string> native_calls() {
    auto w = window();
    std::lock_guard l(w->native_window.mutex);
    return w->native_window.calls;
  }
  std::vector<std::string> scripts() {
    auto w = window();
    std::lock_guard l(w->mutex);
    return w->scripts;
  }
};

TEST_F(WindowState, ShowRestoresRaisesAndFocusesAMinimisedWindow) {
  start();
  window()->native_window.iconic = true;
  window()->minimized = true;
  on_ui([&] { ostrel::tray::show_main_window(*app); });
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"unminimize", "show", "set_always_on_top:true", "set_focus",
                                                      "set_always_on_top:false"}));
  EXPECT_EQ(native_calls(), (std::vector<std::string>{"restore", "show", "set_foreground"}));
  EXPECT_FALSE(window()->always_on_top);
  EXPECT_TRUE(flags().presented);
  EXPECT_TRUE(flags().ever_shown);
}

TEST_F(WindowState, ShowKeepsAPersistedAlwaysOnTop) {
  StartOptions o;
  o.settings_text = R"({"opacity": 1.0, "alwaysOnTop": true, "startMinimised": false})";
  start(o);
  on_ui([&] { ostrel::tray::show_main_window(*app); });
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

TEST_F(WindowState, ShowWithoutWindowRetriesForAboutFiftyMillisecondsThenGivesUp) {
  StartOptions o;
  o.window = false;
  start(o);
  on_ui([&] { ostrel::tray::show_main_window(*app); });
  EXPECT_EQ(sleeper->log(), std::vector<std::chrono::milliseconds>(5, 10ms));
  EXPECT_FALSE(flags().presented);
  EXPECT_FALSE(flags().ever_shown);
}

TEST_F(WindowState, ShowFindsAWindowThatAppearsWhileRetrying) {
  StartOptions o;
  o.window = false;
  start(o);
  sleeper->gate(10ms);
  ostrel::tray::show_main_window_async(*app);
  ASSERT_TRUE(sleeper->wait_for(10ms));
  // The UI thread is inside show's retry; create the window beside it.
  auto made = app->create_window({.label = "main"});
  ASSERT_TRUE(made.ok());
  sleeper->release(10ms);
  settle();
  EXPECT_EQ(sleeper->count(10ms), 1);
  EXPECT_TRUE(window()->visible);
  EXPECT_TRUE(flags().ever_shown);
}

TEST_F(WindowState, FindMainWindowFallsBackToAnyWindow) {
  StartOptions o;
  o.window = false;
  start(o);
  EXPECT_EQ(ostrel::tray::find_main_window(*app), nullptr);
  on_ui([&] { ASSERT_TRUE(app->create_window({.label = "other"}).ok()); });
  ASSERT_NE(ostrel::tray::find_main_window(*app), nullptr);
  EXPECT_EQ(ostrel::tray::find_main_window(*app)->label(), "other");
  on_ui([&] { ASSERT_TRUE(app->create_window({.label = "main"}).ok()); });
  EXPECT_EQ(ostrel::tray::find_main_window(*app)->label(), "main");
}

TEST_F(WindowState, HideHidesNativelyAndThroughTheFramework) {
  start();
  on_ui([&] { ostrel::tray::show_main_window(*app); });
  clear_window_calls();
  window()->native_window.calls.clear();
  ostrel::tray::hide_main_window_async(*app);
  settle();
  EXPECT_EQ(native_calls(), std::vector<std::string>{"hide"});
  EXPECT_EQ(window_calls(), std::vector<std::string>{"hide"});
  EXPECT_FALSE(flags().presented);
  EXPECT_TRUE(flags().ever_shown);
}

TEST_F(WindowState, NativeOpacityFollowsTheLayeredStyleRules) {
  struct Case {
    const char* name;
    double value;
    bool layered_before;
    bool accept_alpha;
    bool result;
    bool layered_after;
    std::optional<int> alpha;
    int frame_refreshes;
  };
  const std::vector<Case> cases = {
      {"half rounds up to 128", 0.5, false, true, true, true, 128, 1},
      {"already layered: no frame refresh", 0.5, true, true, true, true, 128, 0},
      {"0.3 gives 76.5, rounded up", 0.3, false, true, true, true, 77, 1},
      {"smallest visible step", 0.002, false, true, true, true, 1, 1},         // 0.51 -> 1
      {"opaque drops the layered style", 1.0, true, true, true, false, std::nullopt, 1},
      {"opaque and plain: nothing to do", 1.0, false, true, true, false, std::nullopt, 0},
      {"above one is opaque", 1.7, true, true, true, false, std::nullopt, 1},
      {"below zero is transparent", -0.5, false, true, true, true, 0, 1},
      {"refused alpha reports failure", 0.35, false, false, false, true, std::nullopt, 1},
  };
  start();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& native = window()->native_window;
    native.style = c.layered_before ? NativeWindow::ws_ex_layered | 0x8 : 0x8;
    native.alpha.reset();
    native.accept_alpha = c.accept_alpha;
    native.frame_refreshes = 0;
    bool result = false;
    on_ui([&] { result = apply_native_opacity(*window(), c.value); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ((native.style & NativeWindow::ws_ex_layered) != 0, c.layered_after);
    EXPECT_EQ(native.style & 0x8, 0x8) << "other extended styles stay";
    EXPECT_EQ(native.alpha ? std::optional<int>(*native.alpha) : std::nullopt, c.alpha);
    EXPECT_EQ(native.frame_refreshes, c.frame_refreshes);
  }
}

TEST_F(WindowState, OpacityFallsBackToThePageScript) {
  struct Case {
    const char* name;
    double value;
    bool native;
    bool accept_alpha;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"native alpha clears the page's opacity", 0.5, true, true, "document.documentElement.style.opacity = '';"},
      {"native opaque clears it too", 1.0, true, true, "document.documentElement.style.opacity = '';"},
      {"refused alpha", 0.35, true, false, "document.documentElement.style.opacity = '0.35';"},
      {"no native window, whole number", 1.0, false, true, "document.documentElement.style.opacity = '1';"},
      {"no native window, clamped", 3.0, false, true, "document.documentElement.style.opacity = '1';"},
      {"no native window, below zero", -2.0, false, true, "document.documentElement.style.opacity = '0';"},
      {"no native window, fraction", 0.75, false, true, "document.documentElement.style.opacity = '0.75';"},
  };
  start();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    window()->has_native = c.native;
    window()->native_window.accept_alpha = c.accept_alpha;
    clear_window_calls();
    on_ui([&] { apply_opacity(*app, c.value); });
    EXPECT_EQ(scripts(), std::vector<std::string>{c.script});
  }
}

TEST_F(WindowState, OpacityWithoutWindowDoesNothing) {
  StartOptions o;
  o.window = false;
  start(o);
  on_ui([&] { apply_opacity(*app, 0.5); });
  EXPECT_TRUE(sleeper->log().empty()) << "no retry for opacity";
}

TEST_F(WindowState, ShowAppliesTheStoredOpacityNatively) {
  StartOptions o;
  o.settings_text = R"({"opacity": 0.5})";
  start(o);
  on_ui([&] { ostrel::tray::show_main_window(*app); });
  EXPECT_EQ(window()->native_window.alpha, std::optional<std::uint8_t>(128));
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
      on_ui([&] { ASSERT_TRUE(ostrel::tray::build_tray(*app, std::nullopt)); });
      backend->tray("main-tray")->hosted = c.tray == Tray::hosted;
    }
    on_ui([&] { ostrel::tray::show_main_window(*app); });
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
