#include "support/auth_cookie_names.h"
#include "ostrel-base/setup.h"

#include "app/assets.h"
#include "ostrel-base/cookie_store.h"
#include "ostrel-base/main_window.h"
#include "ostrel-base/scripts/scripts.h"
#include "ostrel-base/service_hosts.h"
#include "ostrel-base/unreachable_page.h"
#include "ostrel/build_config.h"
#include "ostrel/chrome_bar.h"
#include "shell_fixture.h"
#include "tray-base/updater/updater.h"

namespace ostrel::base::testing {
namespace {

class SetupTest : public ShellFixture {
 protected:
  // Builds the app with the shell's setup as its setup hook.
  Status build_with_setup(std::function<void(ostrel::testing::FakeBackend&)> prepare = {}) {
    Status result;
    build([&](platform::AppBuilder& builder, ostrel::testing::FakeBackend& backend) {
      if (prepare) prepare(backend);
      builder.setup([this, &result](platform::App& a) {
        // No network from the tray's periodic update check.
        shell.tray.make_updater = [](platform::App&) -> Result<std::unique_ptr<tray_base::updater::Updater>> {
          return make_error("no updater in tests");
        };
        result = setup(a, shell, config, start_page);
        return ok();  // keep the app so that the test can look at it
      });
    });
    if (result && app) {
      // The restore task has loaded the service and waits for its first save.
      EXPECT_TRUE(wait_until([&] { return sleeper.parked_for(5000ms) >= 1; }));
    }
    return result;
  }
  std::shared_ptr<ostrel::testing::FakeWindow> main() { return fake->window("main"); }

  const ShellConfig config{"Ostrel Mail", "https://" + global_host() + "/mail"};
  const std::string start_page = "<!DOCTYPE html><p>Loading</p>";
};

TEST_F(SetupTest, BuildsTheHiddenFramelessMainWindowAndLoadsTheServiceAfterRestore) {
  ASSERT_TRUE(build_with_setup());
  auto window = main();
  ASSERT_TRUE(window);
  std::lock_guard l(window->mutex);
  const auto& o = window->options;
  EXPECT_EQ(o.title, "Ostrel Mail");
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 800);
  EXPECT_TRUE(o.resizable);
  EXPECT_FALSE(o.visible);
  // A build with placeholder hosts says so on the start page.
  EXPECT_EQ(o.start_page_html, start_page_with_notice(start_page, build_config::placeholder_hosts));
  EXPECT_EQ(o.user_agent.size(), 117u);
  EXPECT_EQ(o.user_agent, main_user_agent);
  EXPECT_EQ(o.data_directory, data_dir() / "webview");
  EXPECT_TRUE(fs::is_directory(data_dir() / "webview"));
  ASSERT_EQ(o.scripts.size(), 3u);
  EXPECT_EQ(o.scripts[0].source, embedded::font_substitution_js);
  EXPECT_TRUE(o.scripts[0].all_frames);
  EXPECT_EQ(o.scripts[1].source, embedded::toolbar_hide_js);
  EXPECT_TRUE(o.scripts[1].all_frames);
  EXPECT_EQ(o.scripts[2].source, embedded::window_chrome_js);
  EXPECT_EQ(o.chrome_press_script, embedded::chrome_press_js);
  EXPECT_FALSE(o.scripts[2].all_frames);
  // The bar the script draws is where a backend without app-region moves the window.
  EXPECT_EQ(o.chrome_bar.height, embedded::chrome_bar_height);
  EXPECT_EQ(o.chrome_bar.button_width, embedded::chrome_bar_button_width);
  EXPECT_EQ(o.chrome_bar.buttons, embedded::chrome_bar_buttons);
  EXPECT_TRUE(o.on_navigation && o.on_new_window && o.on_page_load && o.on_download_requested &&
              o.on_download_finished);

  EXPECT_FALSE(window->decorations);
  EXPECT_TRUE(window->shadow);
  ASSERT_TRUE(window->background && window->webview_background);
  EXPECT_EQ(window->background->a, 255);
  EXPECT_EQ(window->webview_background->r, 255);
  // Frameless before it is first shown: no flash of a system title bar.
  auto first_show = std::find(window->calls.begin(), window->calls.end(), "show");
  auto frameless = std::find(window->calls.begin(), window->calls.end(), "set_decorations:false");
  EXPECT_LT(frameless - window->calls.begin(), first_show - window->calls.begin());

  EXPECT_EQ(window->navigations, std::vector<std::string>{config.start_url});
  EXPECT_TRUE(logged("[cookies] no persisted cookies"));

  auto tray = fake->tray("main-tray");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->options.tooltip, "Ostrel Mail");
  std::vector<std::string> labels;
  for (auto& item : tray->options.menu) labels.push_back(item.label);
  auto refresh = std::find(labels.begin(), labels.end(), "Refresh");
  ASSERT_NE(refresh, labels.end());
  ASSERT_NE(refresh + 1, labels.end());
  EXPECT_EQ(*(refresh + 1), "Sign Out");
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "Always on Top"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), "Hide Ostrel Mail"), labels.end());
}

TEST_F(SetupTest, ListensForTrayActions) {
  ASSERT_TRUE(build_with_setup());
  shell.tray.events.action(tray_base::TrayAction::refresh);
  auto window = main();
  EXPECT_TRUE(wait_until([&] {
    std::lock_guard l(window->mutex);
    return window->navigations.size() == 2;
  }));
}

TEST_F(SetupTest, SavedOpacityIsResetToOpaque) {
  write_file(settings_file(), R"({"opacity": 0.5})");
  ASSERT_TRUE(build_with_setup());
  auto settings = nlohmann::json::parse(read_file(settings_file()));
  EXPECT_EQ(settings["opacity"], 1.0);
  auto state = (&shell.tray);
  std::lock_guard lock(state->settings_mutex);
  EXPECT_EQ(state->settings.opacity, 1.0);
}

TEST_F(SetupTest, AnOpaqueSettingIsNotRewritten) {
  const std::string text = "{\"opacity\":1.0,   \"alwaysOnTop\": false}";
  write_file(settings_file(), text);
  ASSERT_TRUE(build_with_setup());
  EXPECT_EQ(read_file(settings_file()), text);
}

TEST_F(SetupTest, AChinaRegionSignInOpensTheChinaHost) {
  write_file(settings_file(), "{\"ostrelHost\": \"" + global_host() + "\"}");
  StoredCookie auth{
      "", ostrel::test::web_auth_cookie, "t", "." + cookie_root_domains()[2], "/", true, true, 4000000000, "lax"};
  ASSERT_TRUE(write_saved_cookies(cookie_file(), {auth}, plain_protection()));
  ASSERT_TRUE(build_with_setup());
  auto window = main();
  std::lock_guard l(window->mutex);
  EXPECT_EQ(window->navigations, std::vector<std::string>{"https://" + cn_host() + "/mail"});
  EXPECT_EQ(nlohmann::json::parse(read_file(settings_file()))["ostrelHost"], cn_host());
}

TEST_F(SetupTest, WithoutARoamingFolderTheWebViewDataLivesInTheWorkingDirectory) {
  auto cwd = fs::current_path();
  fs::create_directories(root / "work");
  fs::current_path(root / "work");
  auto result = build_with_setup([](ostrel::testing::FakeBackend& backend) { backend.roaming.reset(); });
  fs::current_path(cwd);
  ASSERT_TRUE(result) << result.message();
  std::lock_guard l(main()->mutex);
  EXPECT_EQ(main()->options.data_directory, root / "work" / "webview");
  EXPECT_TRUE(fs::is_directory(root / "work" / "webview"));
}

TEST_F(SetupTest, FailuresReturnTheError) {
  struct Case {
    std::string what;
    std::function<void(ShellFixture&, ostrel::testing::FakeBackend&)> prepare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"window", [](ShellFixture&, ostrel::testing::FakeBackend& b) { b.create_window_error = "no web view runtime"; },
       "no web view runtime"},
      {"tray", [](ShellFixture&, ostrel::testing::FakeBackend& b) { b.create_tray_error = "no tray"; }, "no tray"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    auto result = build_with_setup([&](ostrel::testing::FakeBackend& b) { c.prepare(*this, b); });
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.kind(), ErrorKind::platform) << c.what << ": the backend's refusal keeps its kind";
    EXPECT_EQ(result.message(), c.message) << c.what;
  }
}

TEST_F(SetupTest, FailingTrayLayerSetUpReturnsItsError) {
  // A file where the data folder belongs: the settings cannot be written anywhere.
  write_file(data_dir(), "not a folder");
  auto result = build_with_setup();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.kind(), ErrorKind::platform) << result.message();
  EXPECT_FALSE(main()) << "nothing is built after the tray layer failed";
}

TEST_F(SetupTest, AnUnparseableStartAddressIsFatal) {
  Status result;
  build([&](platform::AppBuilder& builder, ostrel::testing::FakeBackend&) {
    builder.setup([this, &result](platform::App& a) {
      result = setup(a, shell, ShellConfig{"Ostrel Mail", "exa mple/mail"}, "<p>");
      return ok();
    });
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.kind(), ErrorKind::invalid_input) << result.message();
  EXPECT_FALSE(main());
}

TEST_F(SetupTest, EmbeddedStartPageAndAStartAddressWithoutScheme) {
  Status result;
  build([&](platform::AppBuilder& builder, ostrel::testing::FakeBackend&) {
    builder.setup([this, &result](platform::App& a) {
      shell.tray.make_updater = [](platform::App&) -> Result<std::unique_ptr<tray_base::updater::Updater>> {
        return make_error("no updater");
      };
      result = setup(a, shell, ShellConfig{"Ostrel Mail", global_host() + "/mail"}, embedded::index_html);
      return ok();
    });
  });
  ASSERT_TRUE(result) << result.message();
  ASSERT_TRUE(wait_until([&] { return sleeper.parked_for(5000ms) >= 1; }));
  std::lock_guard l(main()->mutex);
  EXPECT_EQ(main()->options.start_page_html,
            start_page_with_notice(std::string(embedded::index_html), build_config::placeholder_hosts));
  EXPECT_EQ(main()->navigations, std::vector<std::string>{"https://" + global_host() + "/mail"});
}

}  // namespace
}  // namespace ostrel::base::testing
