// Replaces the time seam's sleeps for one test on one thread: each pause is
// recorded instead of slept, and a test may act in it (let go of a file the
// code under test is waiting for).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/timing.h"

namespace ostrel::testing {

class RecordedSleeps {
 public:
  // `during` gets the number of the pause, from 1.
  explicit RecordedSleeps(std::function<void(std::size_t)> during = {}) : during_(std::move(during)) {
    set_sleeper([this](std::chrono::milliseconds pause) {
      pauses_.push_back(pause);
      if (during_) during_(pauses_.size());
    });
  }
  ~RecordedSleeps() { set_sleeper(nullptr); }
  RecordedSleeps(const RecordedSleeps&) = delete;
  RecordedSleeps& operator=(const RecordedSleeps&) = delete;

  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }
  std::chrono::milliseconds total() const {
    std::chrono::milliseconds sum{0};
    for (auto pause : pauses_) sum += pause;
    return sum;
  }

 private:
  std::function<void(std::size_t)> during_;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace ostrel::testing
