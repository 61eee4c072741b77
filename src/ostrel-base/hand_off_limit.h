// How often new-window requests may go to the desktop's browser: a page, or
// a foreign frame inside it, that asks for a thousand windows from one click
// must not start a thousand browsers. A small burst passes at once, then a
// few a second; the rest are dropped. Thread-safe; the caller gives the time.
#pragma once

#include <cstdint>
#include <mutex>

namespace ostrel::base {

class HandOffLimit {
 public:
  static constexpr int burst = 4;
  static constexpr std::int64_t refill_ms = 500;  // one more hand-off per half second

  enum class Verdict {
    pass,
    drop_first,  // dropped, the first of a flood (after a quiet spell that refilled the burst): worth one log line
    drop,        // dropped, already told
  };

  Verdict take(std::int64_t now_ms);

 private:
  std::mutex mutex_;
  bool started_ = false;
  int tokens_ = burst;
  std::int64_t last_refill_ms_ = 0;
  bool dropping_ = false;
};

}  // namespace ostrel::base
