// Passes on the latest of a stream of values at most once per quiet period:
// the first change at once, later ones when the period is over, only the
// last of them, and none that repeats what was passed on. Pure state; the
// caller owns the timer.
#pragma once

#include <optional>

namespace ostrel::base {

template <class T>
class ChangeThrottle {
 public:
  explicit ChangeThrottle(T initial) : applied_(initial), latest_(initial) {}

  // A new value. True: apply it now and start a quiet period.
  bool offer(T value) {
    latest_ = value;
    if (quiet_ || value == applied_) return false;
    applied_ = value;
    quiet_ = true;
    return true;
  }

  // The quiet period is over: the value to apply now (and a new period
  // starts), or nothing (and the throttle is idle again).
  std::optional<T> period_over() {
    if (latest_ == applied_) {
      quiet_ = false;
      return std::nullopt;
    }
    applied_ = latest_;
    return applied_;
  }

  // No timer could be started: the next change is applied at once.
  void stop_period() { quiet_ = false; }

  bool quiet() const { return quiet_; }

 private:
  T applied_;
  T latest_;
  bool quiet_ = false;
};

}  // namespace ostrel::base
