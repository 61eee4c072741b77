#include "cookie_change_watch.h"

namespace ostrel::base {

void CookieChangeWatch::set_notices(bool engine_reports_changes) {
  std::lock_guard lock(mutex_);
  notices_ = engine_reports_changes;
}

void CookieChangeWatch::changed() {
  std::lock_guard lock(mutex_);
  ++changes_;
  seen_all_ = false;
}

std::uint64_t CookieChangeWatch::begin_check() {
  std::lock_guard lock(mutex_);
  return changes_;
}

void CookieChangeWatch::checked(std::uint64_t check, std::optional<std::int64_t> earliest_expiry, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // A change noticed while the read was under way may have come too late for it.
  if (check != changes_) return;
  seen_all_ = true;
  checked_at_ = now;
  earliest_expiry_ = earliest_expiry;
}

bool CookieChangeWatch::check_due(std::int64_t now) const {
  std::lock_guard lock(mutex_);
  if (!notices_ || !seen_all_) return true;
  // A clock set back reads as due rather than as a long wait.
  if (now < checked_at_ || now - checked_at_ >= recheck_seconds) return true;
  return earliest_expiry_ && now >= *earliest_expiry_;
}

}  // namespace ostrel::base
