// The tray layer's set-up: where the settings file goes and what it registers.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/diag_log.h"
#include "support/fake_backend.h"
#include "tray-base/state.h"

using namespace ostrel;
using namespace ostrel::tray_base;
namespace fs = std::filesystem;

namespace {

class TrayBaseSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("ostrel-state-" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<platform::App> build(std::optional<fs::path> roaming) {
    auto backend = std::make_unique<ostrel::testing::FakeBackend>();
    backend->roaming = std::move(roaming);
    auto app = platform::AppBuilder().identifier("org.example.test").build(std::move(backend));
    EXPECT_TRUE(app.ok());
    return std::move(*app);
  }

  TrayBaseConfig shell_config() {
    TrayBaseConfig config;
    config.app_name = "Ostrel Mail";
    config.extra_items = {{TrayAction::refresh, "Refresh"}, {TrayAction::sign_out, "Sign Out"}};
    config.defaults = {{"opacity", 1.0}};
    config.show_hide_items = false;
    config.always_on_top_item = false;
    return config;
  }

  fs::path dir_;
  TrayBase tray;
};

TEST_F(TrayBaseSetup, LoadsIntoTheDataFolderAndFillsTheTrayState) {
  auto app = build(dir_);
  ASSERT_TRUE(init_tray_base(*app, tray, shell_config()).ok());

  fs::path folder = dir_ / "org.example.test";
  EXPECT_TRUE(fs::exists(folder / "settings.json"));
#ifndef _WIN32  // POSIX permission bits; Windows folders take the profile's access list
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif

  auto state = &tray;
  EXPECT_EQ(state->app_name, "Ostrel Mail");
  EXPECT_EQ(state->settings_path, folder / "settings.json");
  EXPECT_EQ(state->main_window_label, "main");
  EXPECT_FALSE(state->show_hide_items);
  EXPECT_FALSE(state->always_on_top_item);
  EXPECT_EQ(state->extra_items, (ExtraItems{{TrayAction::refresh, "Refresh"}, {TrayAction::sign_out, "Sign Out"}}));
  EXPECT_EQ(state->settings.opacity, 1.0);
  EXPECT_EQ(state->before_quit_hook, nullptr);

  EXPECT_FALSE(tray.quitting.load());
}

TEST_F(TrayBaseSetup, KeepsTheSettingsAlreadyOnDisk) {
  auto app = build(dir_);
  fs::create_directories(dir_ / "org.example.test");
  std::ofstream(dir_ / "org.example.test" / "settings.json") << R"({"alwaysOnTop": true, "ostrelHost": "h"})";
  ASSERT_TRUE(init_tray_base(*app, tray, shell_config()).ok());
  auto state = &tray;
  EXPECT_TRUE(state->settings.always_on_top);
  EXPECT_EQ(state->settings.extra.at("ostrelHost"), "h");
}

#ifndef _WIN32  // POSIX permission bits
TEST_F(TrayBaseSetup, AnOpenDataFolderOfAnOlderVersionBecomesOwnerOnlyWithOneLogLine) {
  const fs::path folder = dir_ / "org.example.test";
  fs::create_directories(folder / "webview");
  std::ofstream(folder / "settings.json") << R"({"alwaysOnTop": true})";
  std::ofstream(folder / "webview" / "salt") << "x";
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  fs::permissions(folder, open);
  fs::permissions(folder / "webview", open);
  fs::permissions(folder / "settings.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  std::vector<std::string> lines;
  set_log_sink([&](const std::string& line) { lines.push_back(line); });
  auto app = build(dir_);
  ASSERT_TRUE(init_tray_base(*app, tray, shell_config()).ok());
  TrayBase again;
  ASSERT_TRUE(init_tray_base(*app, again, shell_config()).ok());
  set_log_sink(nullptr);

  EXPECT_TRUE(tray.settings.always_on_top) << "the settings are kept";
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "webview").permissions() & fs::perms::all, fs::perms::owner_all);
  for (auto file : {folder / "settings.json", folder / "webview" / "salt"})
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << file;
  EXPECT_EQ(lines, std::vector<std::string>{"[ostrel] the data folder was open to other users, now only its owner's: " +
                                            folder.string()})
      << "said once, at the start that changed it";
}
#endif

TEST_F(TrayBaseSetup, FallsBackToTheWorkingDirectoryWithoutADataFolder) {
  auto app = build(std::nullopt);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  auto previous = fs::current_path();
  fs::current_path(dir_);
  auto status = init_tray_base(*app, tray, shell_config());
  fs::current_path(previous);
  ASSERT_TRUE(status.ok()) << status.message();
#ifndef _WIN32
  EXPECT_NE(fs::status(dir_).permissions() & fs::perms::others_all, fs::perms::none)
      << "the working folder is not ours to close";
#endif
  EXPECT_TRUE(fs::exists(dir_ / "settings.json"));
  EXPECT_EQ(tray.settings_path, dir_ / "settings.json");
}

TEST_F(TrayBaseSetup, AFailedLoadFailsTheSetUpAndFillsNothing) {
  std::ofstream(dir_ / "org.example.test") << "a file where the folder belongs";
  auto app = build(dir_);
  EXPECT_FALSE(init_tray_base(*app, tray, shell_config()).ok());
  EXPECT_TRUE(tray.settings_path.empty());
  EXPECT_EQ(tray.app_name, TrayBase{}.app_name);
  EXPECT_TRUE(tray.extra_items.empty());
}

TEST_F(TrayBaseSetup, DataFolderIsRoamingJoinedWithTheIdentifier) {
  auto app = build(dir_);
  auto found = app_data_dir(*app);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, dir_ / "org.example.test");

  auto none = build(std::nullopt);
  auto missing = app_data_dir(*none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), ostrel::ErrorKind::unavailable);
  EXPECT_EQ(missing.message(), "no roaming data folder");
}

}  // namespace
