// "settings.json" under stress: writers killed mid-write, and writers racing
// each other, must leave a file that reads as one complete version.
#include <gtest/gtest.h>

#include <random>

#include "support/write_stress.h"
#include "tray-base/state.h"

using namespace ostrel::tray_base;
namespace fs = std::filesystem;

namespace {

// Large enough that a write takes a while, so kills land inside it.
PersistedSettings version(int tag) {
  PersistedSettings settings;
  settings.opacity = tag % 2 ? 0.5 : 0.75;
  settings.always_on_top = tag % 2;
  for (int i = 0; i < 4000; ++i) settings.extra["key" + std::to_string(i)] = "version " + std::to_string(tag);
  return settings;
}

// Which version the file holds: its tag, -1 when it is none of them, or
// refused_read when it could not be opened at that moment.
int version_on_disk(const fs::path& path, const std::vector<std::string>& texts) {
  auto bytes = ostrel::testing::read_whole(path);
  if (!bytes) return ostrel::testing::refused_read;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (*bytes == texts[i]) return static_cast<int>(i);
  return -1;
}

class SettingsUnderStress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-settings-stress-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    path_ = dir_ / "settings.json";
    for (int tag = 0; tag < 4; ++tag) texts_.push_back(settings_to_text(version(tag)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  ostrel::testing::StressedFile stressed() {
    return {dir_, "settings", [this](int tag) { return save_settings(path_, version(tag)).ok(); },
            [this] { return version_on_disk(path_, texts_); }};
  }

  fs::path dir_, path_;
  std::vector<std::string> texts_;
};

TEST_F(SettingsUnderStress, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
#ifdef _WIN32
  GTEST_SKIP() << ostrel::testing::no_writer_processes;
#else
  ostrel::testing::kill_writer_at_random_moments(stressed(), 40);
#endif
}

TEST_F(SettingsUnderStress, ConcurrentWritersNeverExposeAPartialFile) {
  ostrel::testing::race_writers(stressed());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
