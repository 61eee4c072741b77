#include "hand_off_limit.h"

#include <algorithm>

namespace ostrel::base {

HandOffLimit::Verdict HandOffLimit::take(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    started_ = true;
    last_refill_ms_ = now_ms;
  }
  // A clock that went back refills nothing, and starts counting anew.
  if (now_ms < last_refill_ms_) last_refill_ms_ = now_ms;
  std::int64_t earned = (now_ms - last_refill_ms_) / refill_ms;
  if (earned > 0) {
    tokens_ = static_cast<int>(std::min<std::int64_t>(burst, tokens_ + earned));
    last_refill_ms_ += earned * refill_ms;
  }
  if (tokens_ == burst) {
    last_refill_ms_ = now_ms;  // a full bucket keeps no credit
    dropping_ = false;         // a quiet spell ended the flood: the next one is told again
  }
  if (tokens_ > 0) {
    --tokens_;
    return Verdict::pass;
  }
  if (dropping_) return Verdict::drop;
  dropping_ = true;
  return Verdict::drop_first;
}

}  // namespace ostrel::base
