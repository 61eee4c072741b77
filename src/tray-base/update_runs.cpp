#include "update_runs.h"

#include <utility>

namespace ostrel::tray_base {

UpdateRuns::Pass::Pass(Pass&& other) noexcept : runs_(std::exchange(other.runs_, nullptr)) {}

UpdateRuns::Pass::~Pass() {
  if (runs_) runs_->leave();
}

std::stop_token UpdateRuns::Pass::stop_token() const { return runs_->stop_.get_token(); }

std::optional<UpdateRuns::Pass> UpdateRuns::enter() {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return std::nullopt;
  ++inside_;
  return Pass(*this);
}

void UpdateRuns::leave() {
  {
    std::lock_guard lock(mutex_);
    --inside_;
  }
  all_left_.notify_all();
}

void UpdateRuns::stop() {
  std::unique_lock lock(mutex_);
  // Under the lock: a run either entered before (and is waited for) or is refused.
  stop_.request_stop();
  all_left_.wait(lock, [this] { return inside_ == 0; });
}

bool UpdateRuns::stopped() const { return stop_.stop_requested(); }

}  // namespace ostrel::tray_base
