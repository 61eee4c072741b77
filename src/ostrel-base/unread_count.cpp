#include "unread_count.h"

#include <string>

namespace ostrel::base {

Result<UnreadTitlePattern> UnreadTitlePattern::compile(std::string_view pattern) {
  try {
    std::regex compiled(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    if (compiled.mark_count() < 1)
      return make_error(ErrorKind::invalid_input, "unread pattern: no group for the number");
    return UnreadTitlePattern(std::move(compiled));
  } catch (const std::regex_error& error) {
    return make_error(ErrorKind::invalid_input, std::string("unread pattern: ") + error.what());
  }
}

std::int64_t UnreadTitlePattern::count(std::string_view title) const {
  title = title.substr(0, unread_title_scan);
  std::match_results<std::string_view::const_iterator> match;
  try {
    if (!std::regex_search(title.begin(), title.end(), match, pattern_) || !match[1].matched || match[1].length() == 0)
      return 0;
  } catch (const std::regex_error&) {
    return 0;  // the engine gave up (complexity): no count shown
  }
  return parse_unread_number(std::string_view(&*match[1].first, static_cast<std::size_t>(match[1].length())));
}

std::int64_t parse_unread_number(std::string_view text) {
  std::int64_t value = 0;
  bool any_digit = false;
  char separator = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      any_digit = true;
      value = value * 10 + (c - '0');
      if (value > max_unread_count) value = max_unread_count + 1;  // saturate, never overflow
      continue;
    }
    // One kind of separator between digits only.
    bool is_separator = c == ',' || c == '.' || c == ' ' || c == '\'';
    if (!is_separator || !any_digit || (separator && separator != c)) return 0;
    separator = c;
  }
  if (!any_digit || text.back() < '0' || text.back() > '9') return 0;
  return value > max_unread_count ? max_unread_count : value;
}

}  // namespace ostrel::base
