// Shortcut keys and zoom of the main window over the fake backend, with the
// real settings file.
#include "ostrel-base/shortcuts.h"

#include <cmath>
#include <limits>

#include "ostrel-base/bar_script.h"
#include "shell_fixture.h"
#include "tray-base/zoom.h"

namespace ostrel::base::testing {
namespace {

using platform::KeyPress;
using tray_base::ZoomChange;

KeyPress ctrl(std::string key, bool shift = false) { return {std::move(key), true, shift, false, false}; }
KeyPress bare(std::string key) { return {std::move(key), false, false, false, false}; }

TEST(Shortcuts, KeysMapToTheirActions) {
  struct Case {
    KeyPress key;
    std::optional<Shortcut> expected;
  };
  const Case cases[] = {
      {bare("F5"), Shortcut::refresh},
      {ctrl("r"), Shortcut::refresh},
      {ctrl("r", true), Shortcut::refresh},
      {ctrl("w"), Shortcut::hide},
      {ctrl("q"), Shortcut::quit},
      {ctrl("p"), Shortcut::print},
      {ctrl("plus", true), Shortcut::zoom_in},
      {ctrl("equal"), Shortcut::zoom_in},
      {ctrl("KP_Add"), Shortcut::zoom_in},
      {ctrl("minus"), Shortcut::zoom_out},
      {ctrl("underscore", true), Shortcut::zoom_out},
      {ctrl("KP_Subtract"), Shortcut::zoom_out},
      {ctrl("0"), Shortcut::zoom_reset},
      {ctrl("KP_0"), Shortcut::zoom_reset},
      {ctrl("f"), Shortcut::find},
      {ctrl("f", true), Shortcut::find},
      {bare("F3"), Shortcut::find_next},
      {{"F3", false, true, false, false}, Shortcut::find_previous},
      {ctrl("g"), Shortcut::find_next},
      {ctrl("g", true), Shortcut::find_previous},
      {bare("f"), std::nullopt},  // typing an f into the page
      {bare("g"), std::nullopt},
      {ctrl("F3"), std::nullopt},
      {{"Left", false, false, true, false}, Shortcut::back},
      {{"Right", false, false, true, false}, Shortcut::forward},
      {bare("Back"), Shortcut::back},
      {bare("Forward"), Shortcut::forward},
      {bare("Left"), std::nullopt},  // the caret's, in the page
      {ctrl("Left"), std::nullopt},
      {{"Left", true, false, true, false}, std::nullopt},  // Ctrl+Alt+Left: the desktop's
      {{"Left", false, true, true, false}, std::nullopt},
      {{"Up", false, false, true, false}, std::nullopt},
      {{"F3", false, false, true, false}, std::nullopt},
      // Not shortcuts: plain letters, other modifiers, other keys.
      {bare("r"), std::nullopt},
      {bare("q"), std::nullopt},
      {bare("plus"), std::nullopt},
      {ctrl("F5"), std::nullopt},
      {{"q", true, false, true, false}, std::nullopt},
      {{"r", true, false, false, true}, std::nullopt},
      {{"F5", false, false, true, false}, std::nullopt},
      {ctrl("R"), std::nullopt},  // backends report letters in lower case
      {ctrl("t"), std::nullopt},
      {ctrl(""), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortcut_for(c.key), c.expected)
        << (c.key.ctrl ? "ctrl+" : "") << (c.key.alt ? "alt+" : "") << (c.key.super ? "super+" : "") << c.key.key;
}

TEST(Zoom, StepsAndLimits) {
  struct Case {
    double from;
    ZoomChange change;
    double to;
  };
  const Case cases[] = {
      {1.0, ZoomChange::in, 1.1},           {1.1, ZoomChange::in, 1.25}, {2.5, ZoomChange::in, 3.0},
      {3.0, ZoomChange::in, 3.0},           {1.0, ZoomChange::out, 0.9}, {0.67, ZoomChange::out, 0.5},
      {0.5, ZoomChange::out, 0.5},          {1.3, ZoomChange::in, 1.5},  {1.3, ZoomChange::out, 1.25},
      {2.7, ZoomChange::reset, 1.0},        {9.0, ZoomChange::out, 2.5}, {0.1, ZoomChange::in, 0.67},
      {1.1000000001, ZoomChange::in, 1.25},  // read back with a stray last digit
      {std::nan(""), ZoomChange::in, 1.1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tray_base::next_zoom(c.from, c.change), c.to) << c.from;
  EXPECT_EQ(tray_base::clamp_zoom(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(tray_base::clamp_zoom(-2), 0.5);
  EXPECT_EQ(tray_base::clamp_zoom(4), 3.0);
}

class ShortcutsTest : public ShellFixture {
 protected:
  void start(const std::string& settings_text = "") {
    if (!settings_text.empty()) write_file(settings_file(), settings_text);
    build();
    init_settings();
    fake->run_on_ui([this] {
      platform::WindowOptions o;
      o.label = "main";
      ASSERT_TRUE(app->create_window(o));
      apply_saved_zoom(*app, shell.tray);
    });
    window = fake->window("main");
    ASSERT_TRUE(window);
  }
  bool press(const KeyPress& key) {
    bool used = false;
    fake->run_on_ui([&] { used = handle_shortcut_key(*app, shell, address, key); });
    return used;
  }
  double zoom() {
    std::lock_guard l(window->mutex);
    return window->zoom;
  }
  std::vector<std::string> calls() {
    std::lock_guard l(window->mutex);
    return window->calls;
  }

  std::shared_ptr<StartAddress> address = std::make_shared<StartAddress>(*parse_url("https://start.test/mail"));
  std::shared_ptr<ostrel::testing::FakeWindow> window;
};

TEST_F(ShortcutsTest, FindKeysDriveTheFindBarOfTheMainWindow) {
  start();
  EXPECT_TRUE(press(ctrl("f")));
  EXPECT_TRUE(press(bare("F3")));
  EXPECT_TRUE(press({"F3", false, true, false, false}));
  EXPECT_TRUE(press(ctrl("g", true)));
  EXPECT_TRUE(press({"Left", false, false, true, false}));
  EXPECT_TRUE(press(bare("Forward")));
  EXPECT_EQ(calls(), (std::vector<std::string>{"find:open", "find:next", "find:previous", "find:previous", "go_back",
                                               "go_forward"}));
  EXPECT_TRUE(fake->violations.empty());
}

TEST_F(ShortcutsTest, WithoutAFindBarTheFindKeysStayWithTheEngine) {
  start();
  {
    std::lock_guard l(window->mutex);
    window->has_find_bar = false;
  }
  EXPECT_FALSE(press(ctrl("f")));
  EXPECT_FALSE(press(bare("F3")));
  EXPECT_TRUE(press(ctrl("p"))) << "other shortcuts are not affected";
}

TEST_F(ShortcutsTest, ZoomIsSavedUnderItsOwnKeyAndRestored) {
  start();
  const std::string fresh = read_file(settings_file());
  EXPECT_EQ(fresh.find("zoomLevel"), std::string::npos) << "no key until the user zooms";
  EXPECT_TRUE(press(ctrl("plus", true)));
  EXPECT_TRUE(press(ctrl("equal")));
  EXPECT_DOUBLE_EQ(zoom(), 1.25);
  {
    // The bar is told each level, so that it keeps its size on screen.
    std::lock_guard l(window->mutex);
    ASSERT_GE(window->scripts.size(), 2u);
    EXPECT_EQ(window->scripts[window->scripts.size() - 2], bar_zoom_script(1.1));
    EXPECT_EQ(window->scripts.back(), bar_zoom_script(1.25));
  }
  EXPECT_EQ(read_file(settings_file()),
            "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false,\n"
            "  \"zoomLevel\": 1.25\n}");
  fake->run_on_ui([&] { handle_zoom_wheel(*app, shell, -3); });
  EXPECT_DOUBLE_EQ(zoom(), 0.9);
  EXPECT_TRUE(press(ctrl("0")));
  EXPECT_DOUBLE_EQ(zoom(), 1.0);
  EXPECT_NE(read_file(settings_file()).find("\"zoomLevel\": 1.0\n"), std::string::npos);
}

TEST_F(ShortcutsTest, SavedLevelIsAppliedAtStartAndKeptWithinTheLimits) {
  start("{\"opacity\": 1.0, \"zoomLevel\": 1.5, \"ostrelHost\": \"www.example.test\"}");
  EXPECT_DOUBLE_EQ(zoom(), 1.5);
  EXPECT_TRUE(press(ctrl("minus")));
  EXPECT_DOUBLE_EQ(zoom(), 1.25);
  EXPECT_NE(read_file(settings_file()).find("\"ostrelHost\": \"www.example.test\""), std::string::npos)
      << "other keys survive";
}

TEST_F(ShortcutsTest, OutOfRangeOrForeignValuesAreTamed) {
  start("{\"zoomLevel\": 40}");
  EXPECT_DOUBLE_EQ(zoom(), 3.0);
  EXPECT_TRUE(press(ctrl("plus")));
  EXPECT_DOUBLE_EQ(zoom(), 3.0);
  EXPECT_NE(read_file(settings_file()).find("\"zoomLevel\": 3.0"), std::string::npos);
}

TEST_F(ShortcutsTest, ATextValueMeansNoZoom) {
  start("{\"zoomLevel\": \"big\"}");
  EXPECT_EQ(calls(), std::vector<std::string>{}) << "nothing applied at 100 %";
  EXPECT_TRUE(press(ctrl("minus")));
  EXPECT_DOUBLE_EQ(zoom(), 0.9);
}

TEST_F(ShortcutsTest, HideQuitAndPrintReachTheirOperations) {
  start();
  EXPECT_FALSE(press(bare("q")));
  EXPECT_FALSE(shell.tray.quitting.load());
  EXPECT_TRUE(press(ctrl("p")));
  fake->drain();
  EXPECT_TRUE(wait_until([&] {
    auto c = calls();
    return std::count(c.begin(), c.end(), "print") == 1;
  }));
  EXPECT_TRUE(press(ctrl("w")));
  fake->drain();
  EXPECT_TRUE(wait_until([&] {
    auto c = calls();
    return std::count(c.begin(), c.end(), "hide") == 1;
  }));
  EXPECT_TRUE(app->get_window("main")) << "hidden, not closed";
  EXPECT_TRUE(press(ctrl("r")));
  EXPECT_TRUE(wait_until([&] {
    fake->drain();
    std::lock_guard l(window->mutex);
    return window->navigations == std::vector<std::string>{"https://start.test/mail"};
  })) << "refresh loads the start address";
  EXPECT_TRUE(press(ctrl("q")));
  EXPECT_TRUE(shell.tray.quitting.load()) << "the tray's quit sequence";
  EXPECT_TRUE(wait_until([&] {
    fake->drain();
    std::lock_guard l(window->mutex);
    return window->destroyed;
  })) << "the quit sequence ends with the window";
}

}  // namespace
}  // namespace ostrel::base::testing
