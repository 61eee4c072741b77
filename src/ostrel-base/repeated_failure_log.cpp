#include "repeated_failure_log.h"

#include "core/diag_log.h"

namespace ostrel::base {

void RepeatedFailureLog::report(std::string_view what, const Status& status) {
  if (status) return;
  std::pair<ErrorKind, std::string> failure{status.kind(), status.message()};
  {
    std::lock_guard lock(mutex_);
    if (last_ == failure) return;
    last_ = failure;
  }
  log_line(std::string(what) + ": " + failure.second);
}

void RepeatedFailureLog::succeeded() {
  {
    std::lock_guard lock(mutex_);
    if (!last_) return;
    last_.reset();
  }
  log_line(cleared_line_);
}

}  // namespace ostrel::base
