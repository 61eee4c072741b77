// Owner-only folders against real files: what is tightened, what is left alone.
#include "core/owner_only.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr auto shared_bits = fs::perms::group_all | fs::perms::others_all;

fs::perms mode(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

class OwnerOnly : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits; Windows folders take the profile's access list";
#endif
    dir_ = fs::temp_directory_path() / ("ostrel-owner-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_ / "data" / "webview" / "storage");
    fs::create_directories(dir_ / "elsewhere");
    for (auto file : {dir_ / "data" / "settings.json", dir_ / "data" / "webview" / "storage" / "salt",
                      dir_ / "elsewhere" / "shared.txt"})
      std::ofstream(file) << "x";
    fs::create_symlink(dir_ / "elsewhere" / "shared.txt", dir_ / "data" / "link-to-file");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "data" / "link-to-folder");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void open_up(const fs::path& path, fs::perms extra) { fs::permissions(path, extra, fs::perm_options::add); }

  fs::path dir_;
};

TEST_F(OwnerOnly, AnOpenFolderAndEverythingInItAreTightenedOnce) {
  const fs::path data = dir_ / "data";
  for (auto path : {data, data / "webview", data / "webview" / "storage"}) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  open_up(data / "settings.json", fs::perms::group_read | fs::perms::others_read);
  open_up(data / "webview" / "storage" / "salt", fs::perms::group_write | fs::perms::others_read);
  fs::permissions(dir_ / "elsewhere", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  open_up(dir_ / "elsewhere" / "shared.txt", fs::perms::others_read);

  auto changed = ostrel::restrict_to_owner(data);
  ASSERT_TRUE(changed) << changed.message();
  EXPECT_TRUE(*changed);
  for (auto folder : {data, data / "webview", data / "webview" / "storage"})
    EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
  for (auto file : {data / "settings.json", data / "webview" / "storage" / "salt"})
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
  EXPECT_NE(mode(dir_ / "elsewhere") & shared_bits, fs::perms::none) << "links are not followed";
  EXPECT_NE(mode(dir_ / "elsewhere" / "shared.txt") & shared_bits, fs::perms::none) << "links are not followed";

  auto again = ostrel::restrict_to_owner(data);
  ASSERT_TRUE(again) << again.message();
  EXPECT_FALSE(*again) << "nothing left to change";
}

TEST_F(OwnerOnly, AFileInsideATightFolderIsStillTightened) {
  const fs::path data = dir_ / "data";
  for (auto path : {data, data / "webview", data / "webview" / "storage"}) fs::permissions(path, fs::perms::owner_all);
  open_up(data / "webview" / "storage" / "salt", fs::perms::group_read | fs::perms::others_read);
  auto changed = ostrel::restrict_to_owner(data);
  ASSERT_TRUE(changed) << changed.message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(mode(data / "webview" / "storage" / "salt"), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OwnerOnly, WhatIsNotAFolderIsAnError) {
  for (auto path : {dir_ / "missing", dir_ / "data" / "settings.json"}) {
    auto result = ostrel::restrict_to_owner(path);
    ASSERT_FALSE(result) << path;
    EXPECT_NE(result.message().find(path.string()), std::string::npos) << result.message();
  }
}

}  // namespace
