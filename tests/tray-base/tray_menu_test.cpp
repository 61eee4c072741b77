#include "tray_fixture.h"

#include "ostrel/build_config.h"

namespace tray_test {
namespace {

using ostrel::platform::Menu;
using ostrel::platform::MenuItemKind;
using ostrel::platform::TrayIconEvent;
using Kind = TrayIconEvent::Kind;
using ostrel::platform::ButtonState;
using ostrel::platform::MouseButton;

const std::string version_label = "Version " + std::string(ostrel::build_config::version);

std::vector<std::string> ids(const Menu& menu) {
  std::vector<std::string> out;
  for (auto& item : menu) out.push_back(item.kind == MenuItemKind::separator ? "---" : item.id);
  return out;
}

class TrayMenu : public TrayWorld {
 protected:
  void build() {
    ostrel::Status built = ostrel::make_error("not run");
    on_ui([&] { built = ostrel::tray_base::build_tray(*app, layer(), "Ostrel Mail"); });
    ASSERT_TRUE(built.ok()) << built.message();
  }
  Menu current_menu() {
    auto tray = backend->tray("main-tray");
    std::lock_guard l(tray->mutex);
    return tray->options.menu;
  }
  void choose(const std::string& id) {
    on_ui([&] { backend->tray("main-tray")->options.on_menu(id); });
    settle();
  }
  const ostrel::platform::MenuItem& find(const Menu& menu, const std::string& id) {
    for (auto& item : menu)
      if (item.id == id) return item;
    throw std::runtime_error("no menu item " + id);
  }
};

TEST_F(TrayMenu, ShellConfigurationGivesTheTenEntryMenu) {
  start();
  build();
  struct Row {
    MenuItemKind kind;
    std::string id, label;
    bool enabled;
  };
  const std::vector<Row> expected = {
      {MenuItemKind::item, "show", "Show Ostrel Mail", true},
      {MenuItemKind::separator, "", "", true},
      {MenuItemKind::check, "start-minimised", "Start Minimised", true},
      {MenuItemKind::separator, "", "", true},
      {MenuItemKind::item, "extra:refresh", "Refresh", true},
      {MenuItemKind::item, "extra:sign-out", "Sign Out", true},
      {MenuItemKind::separator, "", "", true},
      {MenuItemKind::item, "check-updates", "Check for Updates", true},
      {MenuItemKind::item, "version", version_label, false},
      {MenuItemKind::item, "quit", "Quit", true},
  };
  auto menu = current_menu();
  ASSERT_EQ(menu.size(), expected.size());
  for (size_t i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu[i].kind, expected[i].kind);
    EXPECT_EQ(menu[i].id, expected[i].id);
    EXPECT_EQ(menu[i].label, expected[i].label);
    EXPECT_EQ(menu[i].enabled, expected[i].enabled);
    EXPECT_FALSE(menu[i].checked);
  }
  auto tray = backend->tray("main-tray");
  EXPECT_EQ(tray->options.tooltip, "Ostrel Mail");
  EXPECT_EQ(tray->options.desktop_id, identifier) << "panels know the item by the application";
  EXPECT_FALSE(tray->options.menu_on_left_click);
  EXPECT_EQ(tray->options.icon.png, "png-bytes");
  EXPECT_EQ(update_checks_started, 1);
}

TEST_F(TrayMenu, AllOptionalItemsWithoutExtrasHaveNoExtraSeparator) {
  StartOptions o;
  o.config = TrayBaseConfig{};
  o.settings_text = R"({"opacity": 1.0, "alwaysOnTop": true, "startMinimised": true})";
  start(o);
  ostrel::Result<Menu> menu = ostrel::make_error("not run");
  on_ui([&] { menu = ostrel::tray_base::build_menu(layer()); });
  ASSERT_TRUE(menu.ok());
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"show", "hide", "---", "always-on-top", "start-minimised", "---",
                                                  "check-updates", "version", "quit"}));
  EXPECT_EQ(find(*menu, "hide").label, "Hide App");
  EXPECT_TRUE(find(*menu, "always-on-top").checked);
  EXPECT_TRUE(find(*menu, "start-minimised").checked);
}

TEST_F(TrayMenu, TooltipDefaultsToTheAppName) {
  start();
  on_ui([&] { ASSERT_TRUE(ostrel::tray_base::build_tray(*app, layer(), std::nullopt).ok()); });
  EXPECT_EQ(backend->tray("main-tray")->options.tooltip, "Ostrel Mail");
}

TEST_F(TrayMenu, BuildFailuresAreReturnedAndStartNoUpdateChecks) {
  struct Case {
    const char* name;
    bool icon;
    std::optional<std::string> tray_error;
    std::string expected;
  };
  for (const Case& c : {Case{"no icon", false, std::nullopt, "default window icon"},
                        Case{"tray refused", true, "no status notifier", "no status notifier"}}) {
    SCOPED_TRACE(c.name);
    StartOptions o;
    o.icon = c.icon;
    start(o);
    backend->create_tray_error = c.tray_error;
    ostrel::Status built;
    on_ui([&] { built = ostrel::tray_base::build_tray(*app, layer(), "Ostrel Mail"); });
    ASSERT_FALSE(built.ok());
    EXPECT_NE(built.message().find(c.expected), std::string::npos) << built.message();
    EXPECT_EQ(update_checks_started, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(TrayMenu, StartMinimisedTogglesFileLoginRegistrationAndCheckMark) {
  StartOptions o;
  o.facilities = true;
  start(o);
  build();
  clear_window_calls();

  choose("start-minimised");
  EXPECT_NE(settings_file().find("\"startMinimised\": true"), std::string::npos) << settings_file();
  {
    std::lock_guard l(backend->mutex);
    ASSERT_EQ(backend->launch_at_login_calls.size(), 1u);
    EXPECT_TRUE(backend->launch_at_login_calls[0].first);
    EXPECT_TRUE(backend->launch_at_login_calls[0].second.empty());
  }
  EXPECT_TRUE(window_calls().empty()) << "the window is not touched when switching on";
  EXPECT_EQ(nlohmann::json::parse(settings_file()),
            nlohmann::json::parse(R"({"opacity": 1.0, "alwaysOnTop": false, "startMinimised": true})"));
  EXPECT_TRUE(find(current_menu(), "start-minimised").checked);

  choose("start-minimised");
  EXPECT_NE(settings_file().find("\"startMinimised\": false"), std::string::npos);
  {
    std::lock_guard l(backend->mutex);
    ASSERT_EQ(backend->launch_at_login_calls.size(), 2u);
    EXPECT_FALSE(backend->launch_at_login_calls[1].first);
  }
  EXPECT_TRUE(window()->visible);
  EXPECT_TRUE(window()->focused);
  EXPECT_FALSE(find(current_menu(), "start-minimised").checked);
}

TEST_F(TrayMenu, AlwaysOnTopTogglesFileWindowAndCheckMark) {
  StartOptions o;
  o.config.always_on_top_item = true;
  start(o);
  build();
  clear_window_calls();

  choose("always-on-top");
  EXPECT_NE(settings_file().find("\"alwaysOnTop\": true"), std::string::npos);
  EXPECT_EQ(window_calls(), std::vector<std::string>{"set_always_on_top:true"});
  EXPECT_TRUE(find(current_menu(), "always-on-top").checked);

  choose("always-on-top");
  EXPECT_NE(settings_file().find("\"alwaysOnTop\": false"), std::string::npos);
  EXPECT_FALSE(window()->always_on_top);
  EXPECT_FALSE(find(current_menu(), "always-on-top").checked);
}

TEST_F(TrayMenu, ItemsSendTheirEvents) {
  start();
  build();
  struct Case {
    std::string id;
    std::vector<std::pair<std::string, std::string>> events;
  };
  const std::vector<Case> cases = {
      {"extra:refresh", {{"tray:action", "\"refresh\""}}},
      {"extra:sign-out", {{"tray:action", "\"sign-out\""}}},
      {"extra:extra:refresh", {}},
      {"extra:odd", {}},
      {"refresh", {}},
      {"check-updates", {}},
      {"version", {}},
      {"Show", {}},
      {"something-else", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    choose(c.id);
    EXPECT_EQ(take_events(), c.events);
  }
  EXPECT_EQ(update_checks_now, 1);
  EXPECT_FALSE(window()->visible) << "no case above shows the window";
}

TEST_F(TrayMenu, WithoutTheSelfUpdaterNothingChecksOrOffersTo) {
  struct Case {
    bool self_updater;
    bool item;
    int periodic, now;
  };
  for (const Case& c : {Case{true, true, 1, 1}, Case{false, false, 0, 0}}) {
    SCOPED_TRACE(c.self_updater);
    StartOptions o;
    o.config.extra_items = {{TrayAction::refresh, "Refresh"}};
    o.config.self_updater = c.self_updater;
    start(o);
    build();
    auto menu = ids(current_menu());
    EXPECT_EQ(std::count(menu.begin(), menu.end(), "check-updates"), c.item ? 1 : 0);
    EXPECT_EQ(menu.back(), "quit");
    EXPECT_EQ(update_checks_started, c.periodic);
    // A stale menu or a desktop that replays an old item id starts nothing.
    choose("check-updates");
    EXPECT_EQ(update_checks_now, c.now);
    EXPECT_TRUE(take_events().empty());
    TearDown();
    SetUp();
  }
}

TEST_F(TrayMenu, ShowAndHideItemsMoveTheWindow) {
  start();
  build();
  choose("show");
  EXPECT_TRUE(window()->visible);
  choose("hide");
  EXPECT_FALSE(window()->visible);
}

TEST_F(TrayMenu, LeftReleaseAndLeftDoubleClickShowTheWindow) {
  struct Case {
    const char* name;
    TrayIconEvent event;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"left press", {Kind::click, MouseButton::left, ButtonState::down}, false},
      {"left release", {Kind::click, MouseButton::left, ButtonState::up}, true},
      {"left double click", {Kind::double_click, MouseButton::left, ButtonState::up}, true},
      {"right release", {Kind::click, MouseButton::right, ButtonState::up}, false},
      {"right double click", {Kind::double_click, MouseButton::right, ButtonState::up}, false},
      {"middle release", {Kind::click, MouseButton::middle, ButtonState::up}, false},
      {"enter", {Kind::enter, MouseButton::left, ButtonState::up}, false},
      {"move", {Kind::move, MouseButton::left, ButtonState::up}, false},
      {"leave", {Kind::leave, MouseButton::left, ButtonState::up}, false},
  };
  start();
  build();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_window_calls();
    on_ui([&] { backend->tray("main-tray")->options.on_icon(c.event); });
    settle();
    auto calls = window_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "bring_to_front"), c.shows ? 1 : 0);
  }
}

TEST_F(TrayMenu, RefreshWithoutTrayDoesNothing) {
  start();
  ostrel::Status refreshed = ostrel::make_error("not run");
  on_ui([&] { refreshed = ostrel::tray_base::refresh_menu(*app, layer()); });
  EXPECT_TRUE(refreshed.ok());
}

}  // namespace
}  // namespace tray_test
