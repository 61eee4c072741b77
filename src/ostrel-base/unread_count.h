// The unread count as the service's page title shows it, e.g. "Inbox (3) - Mail".
#pragma once

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string_view>

#include "core/result.h"

namespace ostrel::base {

// Counts beyond this are shown as this: the badge says "99+" long before.
inline constexpr std::int64_t max_unread_count = 999'999;
// Only the title's start is searched: the pattern engine's work grows with
// the text, and the count sits at the start of every title we know.
inline constexpr std::size_t unread_title_scan = 256;

class UnreadTitlePattern {
 public:
  // The pattern's first group is the number; digit group separators
  // ("8,756", "8.756", "8 756") are allowed in it.
  static Result<UnreadTitlePattern> compile(std::string_view pattern);
  // 0 when the title shows no count, or shows anything but a whole number.
  std::int64_t count(std::string_view title) const;

 private:
  explicit UnreadTitlePattern(std::regex pattern) : pattern_(std::move(pattern)) {}
  std::regex pattern_;
};

// The whole number in `text`, separators skipped and capped at
// max_unread_count; 0 for anything else (signs, fractions, letters).
std::int64_t parse_unread_number(std::string_view text);

}  // namespace ostrel::base
