// "cookies.json" under stress: writers killed mid-write, and writers racing
// each other, must leave a file that reads as one complete list.
#include <gtest/gtest.h>

#include <random>

#include "ostrel-base/cookie_store.h"
#include "support/write_stress.h"

using namespace ostrel::base;
namespace fs = std::filesystem;

namespace {

// Large enough that a write takes a while, so kills land inside it.
std::vector<StoredCookie> version(int tag) {
  std::vector<StoredCookie> records;
  for (int i = 0; i < 1500; ++i)
    records.push_back({"https://mail.example/", "c" + std::to_string(i), "version " + std::to_string(tag),
                       ".mail.example", "/", true, tag % 2 == 0, 1800000000 + tag, "lax"});
  return records;
}

// Which version the file holds: its tag, -1 when it reads as none of them,
// or refused_read when it could not be opened at that moment.
int version_on_disk(const fs::path& path, const std::vector<std::string>& texts) {
  auto bytes = ostrel::testing::read_whole(path);
  if (!bytes) return ostrel::testing::refused_read;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (*bytes == texts[i]) return static_cast<int>(i);
  return -1;
}

class CookiesUnderStress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-cookies-stress-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    path_ = dir_ / "cookies.json";
    for (int tag = 0; tag < 4; ++tag) {
      versions_.push_back(version(tag));
      texts_.push_back(cookies_to_text(versions_.back()));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  ostrel::testing::StressedFile stressed() {
    return {dir_, "cookies",
            [this](int tag) { return write_saved_cookies(path_, versions_[tag], plain_protection()).ok(); },
            [this] { return version_on_disk(path_, texts_); }};
  }

  fs::path dir_, path_;
  std::vector<std::vector<StoredCookie>> versions_;
  std::vector<std::string> texts_;  // as written: plain JSON
};

TEST_F(CookiesUnderStress, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewList) {
#ifdef _WIN32
  GTEST_SKIP() << ostrel::testing::no_writer_processes;
#else
  ostrel::testing::kill_writer_at_random_moments(stressed(), 40);
#endif
}

TEST_F(CookiesUnderStress, ConcurrentWritersNeverExposeAPartialFile) {
  ostrel::testing::race_writers(stressed());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
