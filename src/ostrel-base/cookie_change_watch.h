// Whether the periodic save check needs to read the engine's cookies. Each
// read is a round trip to the engine's network process that wakes both
// processes, so where the engine reports every cookie change an unchanged jar
// is not read again. A read is still due when a listed cookie expires (the
// engine drops it without a notice) and once a minute, in case a notice is
// ever lost. Engines without notices are read at every check.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace ostrel::base {

class CookieChangeWatch {
 public:
  static constexpr std::int64_t recheck_seconds = 60;

  void set_notices(bool engine_reports_changes);
  void changed();  // any thread: the engine, or our own set, delete or clear
  // A read of the cookies is about to start; hand the value to checked().
  std::uint64_t begin_check();
  // The read begun as `check` was saved or found unchanged; the first of its
  // cookies to expire does so at `earliest_expiry` (unix seconds).
  void checked(std::uint64_t check, std::optional<std::int64_t> earliest_expiry, std::int64_t now);
  bool check_due(std::int64_t now) const;

 private:
  mutable std::mutex mutex_;
  bool notices_ = false;
  std::uint64_t changes_ = 0;
  bool seen_all_ = false;  // a finished check read the jar after the last change
  std::int64_t checked_at_ = 0;
  std::optional<std::int64_t> earliest_expiry_;
};

}  // namespace ostrel::base
