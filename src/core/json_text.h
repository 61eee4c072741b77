// JSON helpers shared by the file readers and the hand-built scripts.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

std::string json_quote(std::string_view text);

struct StrictJsonLimits {
  int max_depth = INT_MAX;
  bool finite_numbers_only = false;  // refuse numbers too large for a double
  std::size_t max_bytes = SIZE_MAX;  // refuse longer texts unread
};

// Parses JSON, refusing what the library would accept silently: a key given
// twice in one object (it keeps the last), and beyond the limits given.
// Nothing when the text is not such JSON. Time and memory linear in the text.
std::optional<nlohmann::json> parse_json_strict(std::string_view text, StrictJsonLimits limits = {});

}  // namespace ostrel
