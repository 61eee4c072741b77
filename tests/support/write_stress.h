// Stress harness for files written whole through a temporary file and a
// rename: writers killed mid-write and writers racing each other must never
// leave or expose a partial file. POSIX only (fork, kill).
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/windows_faults.h"

namespace ostrel::testing {

struct StressedFile {
  std::filesystem::path dir;
  std::string temp_stem;                 // "cookies" for cookies.tmp.<pid>
  std::function<bool(int tag)> write;    // writes version `tag` (0..3), true on success
  std::function<int()> version_on_disk;  // the whole version the file holds, or -1
};

#ifdef _WIN32
inline constexpr const char* kNoWriterProcesses = "needs fork and SIGKILL to stop a writer process mid-write";
#else

// Forks writers of versions 1, 2, 3, ... and kills each at a random moment
// within about three write durations; after every kill the file must hold a
// whole version.
inline void kill_writer_at_random_moments(const StressedFile& file, int rounds) {
  auto started = std::chrono::steady_clock::now();
  for (int tag = 0; tag < 4; ++tag) ASSERT_TRUE(file.write(tag));
  auto one_write = (std::chrono::steady_clock::now() - started) / 4;

  const unsigned seed = std::random_device()();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(3 * one_write).count());
  int interrupted = 0;
  for (int round = 0; round < rounds; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Tell the parent once writing is under way, then keep writing.
      (void)file.write(1);
      (void)!write(ready[1], "r", 1);
      for (int tag = 2;; tag = tag % 3 + 1) (void)file.write(tag);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    auto temp = file.dir / (file.temp_stem + ".tmp." + std::to_string(child));
    if (std::filesystem::exists(temp)) ++interrupted;
    ASSERT_NE(file.version_on_disk(), -1) << "round " << round << ", seed " << seed;
    std::filesystem::remove(temp);
  }
  // Not an assertion: how often the kill hit a write in progress.
  std::cout << "[ figures  ] " << interrupted << " of " << rounds << " kills landed mid-write\n";
}

// Three writer threads and a second writer process, while a reader checks
// that it never sees anything but a whole version.
inline void race_writers(const StressedFile& file) {
  ASSERT_TRUE(file.write(0));
  // Forked before any thread starts, so the child inherits no held lock.
  // A second process writes too: its temporary file has a name of its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 30; ++i) (void)file.write(i % 2 ? 1 : 2);
    _exit(0);
  }
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0}, failed{0};
  std::thread reader([&] {
    while (writing)
      if (file.version_on_disk() == -1) ++torn;
  });
  std::vector<std::thread> writers;
  for (int tag = 1; tag <= 3; ++tag)
    writers.emplace_back([&, tag] {
      for (int i = 0; i < 30; ++i)
        if (!file.write(tag)) ++failed;
    });
  for (auto& writer : writers) writer.join();
  int child_status = 0;
  waitpid(child, &child_status, 0);
  writing = false;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(child_status, 0);
  EXPECT_NE(file.version_on_disk(), -1);
}

#endif

}  // namespace ostrel::testing
