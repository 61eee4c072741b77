// RFC 3339 date-time texts, as release manifests carry them in "pub_date".
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace ostrel::tray_base::updater {

struct Timestamp {
  std::int64_t unix_seconds = 0;  // UTC
  std::uint32_t nanoseconds = 0;
  std::int32_t offset_seconds = 0;  // as written; "Z" is 0
};

// Error: the parse problem, e.g. "invalid month".
Result<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace ostrel::tray_base::updater
