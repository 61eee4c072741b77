#include "json_text.h"

#include <cmath>
#include <set>
#include <vector>

namespace ostrel::platform {

std::string json_quote(std::string_view text) {
  // Replacement keeps invalid UTF-8 from throwing; such text never reaches here
  // from our own callers, but a page must not be able to crash the shell.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse_json_strict(std::string_view text, StrictJsonLimits limits) {
  using json = nlohmann::json;
  std::vector<std::set<std::string>> open_objects;
  bool refused = false;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth > limits.max_depth) refused = true;
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) refused = true;
        break;
      case json::parse_event_t::value:
        if (limits.finite_numbers_only && parsed.is_number_float() && !std::isfinite(parsed.get<double>()))
          refused = true;
        break;
      default: break;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (refused) return std::nullopt;
  return doc;
}

}  // namespace ostrel::platform
