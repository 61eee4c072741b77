// A failure that comes back at every try (a full disk, a read-only folder)
// is logged once, and once more when it clears, instead of at every try.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace ostrel::base {

class RepeatedFailureLog {
 public:
  explicit RepeatedFailureLog(std::string cleared_line) : cleared_line_(std::move(cleared_line)) {}

  // For an error: logs "<what>: <error text>" unless the same failure (kind
  // and text) is the one logged last. Nothing for a success.
  void report(std::string_view what, const Status& status);
  // The tried step worked: logs the cleared line if a failure was logged since.
  void succeeded();

 private:
  std::mutex mutex_;
  std::optional<std::pair<ErrorKind, std::string>> last_;
  std::string cleared_line_;
};

}  // namespace ostrel::base
