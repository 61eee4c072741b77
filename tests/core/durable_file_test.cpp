// Whole-file replacement against real files: what a rename does when another
// program holds the file, and which failures it does not wait out.
#include "core/durable_file.h"

#include "core/process_id.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#endif

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "support/recorded_sleeps.h"

namespace fs = std::filesystem;

namespace {

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-durable-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    from_ = dir_ / "file.tmp";
    to_ = dir_ / "file.json";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_, from_, to_;
};

TEST_F(ReplaceFile, ReplacesTheFileWhole) {
  put(to_, "old");
  ASSERT_TRUE(ostrel::write_private_file(from_, "new", true).ok());
  ostrel::testing::RecordedSleeps sleeps;
  auto replaced = ostrel::replace_file(from_, to_);
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_EQ(text(to_), "new");
  EXPECT_FALSE(fs::exists(from_));
  EXPECT_TRUE(sleeps.pauses().empty());
}

// Only another program's hold is waited out; anything else fails at once.
TEST_F(ReplaceFile, AMissingSourceFailsAtOnceWithTheSystemText) {
  put(to_, "old");
  ostrel::testing::RecordedSleeps sleeps;
  auto replaced = ostrel::replace_file(from_, to_);
  ASSERT_FALSE(replaced.ok());
  EXPECT_FALSE(replaced.message().empty());
  EXPECT_EQ(replaced.message().find("error "), std::string::npos) << replaced.message();
  EXPECT_TRUE(sleeps.pauses().empty());
  EXPECT_EQ(text(to_), "old");
}

#ifdef _WIN32
// A scanner's handle: reading, sharing reads and writes but not deletion,
// which is what a rename over the file needs.
HANDLE hold(const fs::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(ReplaceFile, WaitsForAHolderThatLetsGo) {
  for (std::size_t lets_go_in : {std::size_t{1}, std::size_t{3}, std::size(ostrel::replace_retry_waits)}) {
    SCOPED_TRACE("the holder lets go in pause " + std::to_string(lets_go_in));
    put(to_, "old");
    put(from_, "new");
    HANDLE holder = hold(to_);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ostrel::testing::RecordedSleeps sleeps([&](std::size_t pause) {
      if (pause == lets_go_in) CloseHandle(holder);
    });
    auto replaced = ostrel::replace_file(from_, to_);
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    EXPECT_EQ(text(to_), "new");
    EXPECT_FALSE(fs::exists(from_));
    EXPECT_EQ(sleeps.pauses().size(), lets_go_in);
    // Growing pauses: the first tries come quickly, the later ones less often.
    for (std::size_t i = 1; i < sleeps.pauses().size(); ++i) EXPECT_GT(sleeps.pauses()[i], sleeps.pauses()[i - 1]);
  }
}

TEST_F(ReplaceFile, GivesUpOnAHolderThatNeverLetsGo) {
  put(to_, "old");
  put(from_, "new");
  HANDLE holder = hold(to_);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ostrel::testing::RecordedSleeps sleeps;
  auto replaced = ostrel::replace_file(from_, to_);
  CloseHandle(holder);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.message().find("error "), std::string::npos) << replaced.message();
  EXPECT_EQ(sleeps.pauses().size(), std::size(ostrel::replace_retry_waits));
  EXPECT_GE(sleeps.total(), std::chrono::milliseconds(500));
  EXPECT_LE(sleeps.total(), std::chrono::milliseconds(1500));
  EXPECT_EQ(text(to_), "old");
  EXPECT_EQ(text(from_), "new") << "the caller decides what becomes of the new file";
}

// The real pauses, not recorded ones: a holder that lets go after a quarter
// of a second from another thread.
TEST_F(ReplaceFile, OutlastsAHolderOnAnotherThread) {
  put(to_, "old");
  put(from_, "new");
  HANDLE holder = hold(to_);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::thread scanner([holder] {
    Sleep(250);
    CloseHandle(holder);
  });
  auto replaced = ostrel::replace_file(from_, to_);
  scanner.join();
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_EQ(text(to_), "new");
}
#endif

}  // namespace

namespace {

class AtomicWrite : public ReplaceFile {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
  put(to_, "old");
  ASSERT_TRUE(ostrel::write_file_atomically(to_, "new bytes").ok());
  EXPECT_EQ(text(to_), "new bytes");
  EXPECT_EQ(names(), std::vector<std::string>{"file.json"});
#ifndef _WIN32  // POSIX permission bits
  EXPECT_EQ(fs::status(to_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(AtomicWrite, FailuresNameTheirStepAndKeepTheOldFile) {
  // The temporary file cannot be made: its name is taken by a folder.
  put(to_, "old");
  fs::create_directories(dir_ / ("file.tmp." + std::to_string(ostrel::current_process_id())) / "inside");
  auto blocked = ostrel::write_file_atomically(to_, "new");
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.message().starts_with("write tmp: ")) << blocked.message();
  EXPECT_EQ(text(to_), "old");
  fs::remove_all(dir_ / ("file.tmp." + std::to_string(ostrel::current_process_id())));

  // The rename cannot replace a folder: the temporary file goes again.
  fs::path folder = dir_ / "folder.json";
  fs::create_directories(folder / "inside");
  auto refused = ostrel::write_file_atomically(folder, "new");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.message().starts_with("rename: ")) << refused.message();
  EXPECT_EQ(names(), (std::vector<std::string>{"file.json", "folder.json"}));
}

TEST_F(AtomicWrite, AnUnusableFileIsKeptAsideReplacingAnOlderOne) {
  put(to_, "second");
  put(dir_ / "file.json.bad", "first");
  auto kept = ostrel::keep_aside_as_bad(to_);
  ASSERT_TRUE(kept.ok()) << kept.message();
  EXPECT_EQ(*kept, dir_ / "file.json.bad");
  EXPECT_EQ(text(*kept), "second");
  EXPECT_FALSE(fs::exists(to_));
  auto missing = ostrel::keep_aside_as_bad(to_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), ostrel::ErrorKind::platform);
}

}  // namespace
