// Stress harness for files written whole through a temporary file and a
// rename: writers killed mid-write and writers racing each other must never
// leave or expose a partial file. Killing writers needs POSIX (fork, kill).
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

// What version_on_disk answers when the file could not be opened at that
// moment: on Windows a writer's rename holds it for an instant against
// readers that do not share its deletion. It is never a partial file.
inline constexpr int refused_read = -2;

// The file's whole content; nullopt only for that refusal. A missing or
// unreadable file gives "", which is no version.
inline std::optional<std::string> read_whole(const std::filesystem::path& path) {
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) return std::nullopt;
    return std::string();
  }
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
#else
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
#endif
}

struct StressedFile {
  std::filesystem::path dir;
  std::string temp_stem;                 // "cookies" for cookies.tmp.<pid>
  std::function<bool(int tag)> write;    // writes version `tag` (0..3), true on success
  std::function<int()> version_on_disk;  // the whole version the file holds, -1, or refused_read
};

#ifdef _WIN32
inline constexpr const char* no_writer_processes = "needs fork and SIGKILL to stop a writer process mid-write";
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
    ASSERT_GE(file.version_on_disk(), 0) << "round " << round << ", seed " << seed;
    std::filesystem::remove(temp);
  }
  // Not an assertion: how often the kill hit a write in progress.
  std::cout << "[ figures  ] " << interrupted << " of " << rounds << " kills landed mid-write\n";
}

#endif

// Three writer threads, and on POSIX a second writer process, while a reader
// checks that it never sees anything but a whole version. On Windows the
// reader's open handle blocks the renames for moments, as a scanner's would.
inline void race_writers(const StressedFile& file) {
  ASSERT_TRUE(file.write(0));
#ifndef _WIN32
  // Forked before any thread starts, so the child inherits no held lock.
  // A second process writes too: its temporary file has a name of its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 30; ++i) (void)file.write(i % 2 ? 1 : 2);
    _exit(0);
  }
#endif
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0}, failed{0}, reads{0}, refused{0};
  std::thread reader([&] {
    while (writing) {
      int seen = file.version_on_disk();
      ++reads;
      if (seen == -1) ++torn;
      if (seen == refused_read) ++refused;
#ifdef _WIN32
      // A scanner looks now and then; one that never lets go fails every
      // write, which the single-file tests cover.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
    }
  });
  std::vector<std::thread> writers;
  for (int tag = 1; tag <= 3; ++tag)
    writers.emplace_back([&, tag] {
      for (int i = 0; i < 30; ++i)
        if (!file.write(tag)) ++failed;
    });
  for (auto& writer : writers) writer.join();
#ifndef _WIN32
  int child_status = 0;
  waitpid(child, &child_status, 0);
  EXPECT_EQ(child_status, 0);
#endif
  writing = false;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
#ifndef _WIN32
  EXPECT_EQ(refused, 0);
#endif
  EXPECT_GE(file.version_on_disk(), 0);
  // Not an assertion: how often the reader met a rename in progress.
  std::cout << "[ figures  ] " << refused << " of " << reads << " reads refused during a rename\n";
}

}  // namespace ostrel::testing
