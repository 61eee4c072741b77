// "cookies.json" under stress: writers killed mid-write, and writers racing
// each other, must leave a file that reads as one complete list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "ostrel-base/cookie_store.h"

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

// Which version the file holds: its tag, or -1 when it reads as none of them.
int version_on_disk(const fs::path& path, const std::vector<std::vector<StoredCookie>>& versions) {
  auto read = read_saved_cookies(path, plain_protection());
  for (std::size_t i = 0; read && i < versions.size(); ++i)
    if (*read == versions[i]) return static_cast<int>(i);
  return -1;
}

class CookiesUnderStress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-cookies-stress-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    path_ = dir_ / "cookies.json";
    for (int tag = 0; tag < 4; ++tag) versions_.push_back(version(tag));
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, path_;
  std::vector<std::vector<StoredCookie>> versions_;
};

TEST_F(CookiesUnderStress, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewList) {
  auto started = std::chrono::steady_clock::now();
  for (const auto& v : versions_) ASSERT_TRUE(write_saved_cookies(path_, v, plain_protection()).ok());
  auto one_write = (std::chrono::steady_clock::now() - started) / versions_.size();

  const unsigned seed = std::random_device()();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(3 * one_write).count());
  int interrupted = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Tell the parent once writing is under way, then keep writing.
      (void)write_saved_cookies(path_, versions_[1], plain_protection());
      (void)!write(ready[1], "r", 1);
      for (std::size_t tag = 2;; tag = tag % 3 + 1) (void)write_saved_cookies(path_, versions_[tag], plain_protection());
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    fs::path temp = dir_ / ("cookies.tmp." + std::to_string(child));
    if (fs::exists(temp)) ++interrupted;
    ASSERT_NE(version_on_disk(path_, versions_), -1) << "round " << round << ", seed " << seed;
    fs::remove(temp);
  }
  // Not an assertion: how often the kill hit a write in progress.
  std::cout << "[ figures  ] " << interrupted << " of " << kRounds << " kills landed mid-write\n";
}

TEST_F(CookiesUnderStress, ConcurrentWritersNeverExposeAPartialFile) {
  ASSERT_TRUE(write_saved_cookies(path_, versions_[0], plain_protection()).ok());
  // Forked before any thread starts, so the child inherits no held lock.
  // A second process writes too: its temporary file has a name of its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 30; ++i) (void)write_saved_cookies(path_, versions_[i % 2 ? 1 : 2], plain_protection());
    _exit(0);
  }
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0}, failed{0};
  std::thread reader([&] {
    while (writing)
      if (version_on_disk(path_, versions_) == -1) ++torn;
  });
  std::vector<std::thread> writers;
  for (int tag = 1; tag <= 3; ++tag)
    writers.emplace_back([&, tag] {
      for (int i = 0; i < 30; ++i)
        if (!write_saved_cookies(path_, versions_[tag], plain_protection()).ok()) ++failed;
    });
  for (auto& writer : writers) writer.join();
  int child_status = 0;
  waitpid(child, &child_status, 0);
  writing = false;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(child_status, 0);
  EXPECT_NE(version_on_disk(path_, versions_), -1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
