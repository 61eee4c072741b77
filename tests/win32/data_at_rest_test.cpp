// Files the program keeps in %APPDATA%\<identifier>: the cookie file sealed
// with DPAPI and the settings file, through the real backend and real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ostrel-base/cookie_store.h"
#include "tray-base/state.h"
#include "win32.dpapi.h"
#include "win32_test_support.h"

namespace ostrel::win32_test {
namespace {

namespace fs = std::filesystem;

fs::path appdata_from_environment() {
  const wchar_t* value = _wgetenv(L"APPDATA");
  return value ? fs::path(value) : fs::path();
}

TEST(Dpapi, RoundTripsAnyBytes) {
  const std::string cases[] = {"", "[{\"name\":\"a\"}]", std::string("\0\x01\xff binary", 10),
                               std::string(100000, 'x')};
  for (const auto& plain : cases) {
    auto sealed = platform::win32::dpapi_protect(plain);
    ASSERT_TRUE(sealed) << sealed.message();
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos) << "plain text visible in the sealed bytes";
    }
    auto opened = platform::win32::dpapi_unprotect(*sealed);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(*opened, plain);
  }
}

TEST(Dpapi, RefusesBytesItDidNotSeal) {
  auto sealed = platform::win32::dpapi_protect("secret");
  ASSERT_TRUE(sealed);
  std::string truncated = sealed->substr(0, sealed->size() / 2);
  for (const std::string& bad : {std::string("[not sealed]"), truncated}) {
    auto opened = platform::win32::dpapi_unprotect(bad);
    EXPECT_FALSE(opened);
    if (!opened) {
      EXPECT_EQ(opened.message().rfind("CryptUnprotectData: ", 0), 0u) << opened.message();
    }
  }
}

class AppDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = make_app(test_identifier("data"));
    ASSERT_TRUE(app_);
    folder_ = appdata_from_environment() / app_->identifier();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::unique_ptr<platform::App> app_;
  fs::path folder_;
};

TEST_F(AppDataFolder, RoamingFolderIsAppData) {
  auto roaming = app_->roaming_data_dir();
  ASSERT_TRUE(roaming) << roaming.message();
  EXPECT_TRUE(fs::equivalent(*roaming, appdata_from_environment()));
  auto downloads = app_->downloads_dir();
  ASSERT_TRUE(downloads) << downloads.message();
  EXPECT_FALSE(downloads->empty());
}

TEST_F(AppDataFolder, CookieFileIsSealedAndReadBack) {
  auto path = base::locate_cookie_file(*app_);
  ASSERT_TRUE(path) << path.message();
  EXPECT_EQ(path->parent_path(), folder_);
  EXPECT_EQ(path->filename(), "cookies.json");

  base::StoredCookie cookie{"https://www.mail.example/",
                            "token",
                            "v=1;secret",
                            ".mail.example",
                            "/",
                            true,
                            true,
                            1900000000,
                            "no_restriction"};
  auto protection = base::app_protection(*app_);
  auto written = base::write_saved_cookies(*path, {cookie}, protection);
  ASSERT_TRUE(written) << written.message();

  std::string bytes = read_file(path->wstring());
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes.front(), '[') << "written in the clear";
  EXPECT_EQ(bytes.find("secret"), std::string::npos);
  auto opened = platform::win32::dpapi_unprotect(bytes);
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ(opened->front(), '[');

  auto read = base::read_saved_cookies(*path, protection);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front(), cookie);
  // No temporary file is left behind by a successful write.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename(), "cookies.json") << entry.path();
}

TEST_F(AppDataFolder, SettingsFileLivesBesideTheCookies) {
  tray_base::TrayBaseConfig config;
  config.app_name = "Ostrel Mail";
  tray_base::TrayBase tray;
  ASSERT_TRUE(tray_base::init_tray_base(*app_, tray, config));
  auto* state = &tray;
  EXPECT_EQ(state->settings_path, folder_ / "settings.json");

  tray_base::PersistedSettings settings;
  settings.start_minimised = true;
  settings.opacity = 0.5;
  ASSERT_TRUE(tray_base::save_settings(state->settings_path, settings));
  auto loaded = tray_base::load_settings(state->settings_path, {});
  ASSERT_TRUE(loaded) << loaded.message();
  EXPECT_TRUE(loaded->start_minimised);
  EXPECT_DOUBLE_EQ(loaded->opacity, 0.5);
  auto on_disk = nlohmann::json::parse(read_file((folder_ / "settings.json").wstring()), nullptr, false);
  ASSERT_TRUE(on_disk.is_object());
  EXPECT_EQ(on_disk.value("startMinimised", false), true);
}

}  // namespace
}  // namespace ostrel::win32_test
