// The text of "cookies.json": an indented array of cookie records.
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "cookie_store.h"
#include "core/json_text.h"

namespace ostrel::base {
namespace {

using nlohmann::json;

// Record fields in file order; an entry may also be an array in this order.
constexpr std::array<std::string_view, 9> keys = {"url",    "name",     "value",          "domain",  "path",
                                                  "secure", "httpOnly", "expirationDate", "sameSite"};

// A stray byte from the engine must not throw in the middle of a save.
std::string quoted(const std::string& text) { return json_quote(text); }

bool read_text(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read_bool(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool read_int64(const json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_unsigned()) {
    auto wide = value.get<std::uint64_t>();
    if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(wide);
    return true;
  }
  return false;
}

bool read_field(std::size_t index, const json& value, StoredCookie& cookie) {
  switch (index) {
    case 0: return read_text(value, cookie.url);
    case 1: return read_text(value, cookie.name);
    case 2: return read_text(value, cookie.value);
    case 3: return read_text(value, cookie.domain);
    case 4: return read_text(value, cookie.path);
    case 5: return read_bool(value, cookie.secure);
    case 6: return read_bool(value, cookie.http_only);
    case 7: return read_int64(value, cookie.expiration_date);
    case 8: return read_text(value, cookie.same_site);
    default: return false;
  }
}

std::optional<StoredCookie> read_entry(const json& entry) {
  StoredCookie cookie;
  if (entry.is_array()) {
    if (entry.size() != keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (!read_field(i, entry[i], cookie)) return std::nullopt;
    return cookie;
  }
  if (!entry.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto it = entry.find(keys[i]);
    if (it == entry.end()) {
      if (i == 0) continue;  // "url" may be missing; it is filled in after reading
      return std::nullopt;
    }
    if (!read_field(i, *it, cookie)) return std::nullopt;
  }
  return cookie;
}

}  // namespace

std::string cookies_to_text(const std::vector<StoredCookie>& records) {
  if (records.empty()) return "[]";
  std::string out = "[";
  for (std::size_t r = 0; r < records.size(); ++r) {
    const auto& c = records[r];
    const std::array<std::string, 9> values = {quoted(c.url),
                                               quoted(c.name),
                                               quoted(c.value),
                                               quoted(c.domain),
                                               quoted(c.path),
                                               c.secure ? "true" : "false",
                                               c.http_only ? "true" : "false",
                                               std::to_string(c.expiration_date),
                                               quoted(c.same_site)};
    out += r == 0 ? "\n  {" : ",\n  {";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      out += i == 0 ? "\n    \"" : ",\n    \"";
      out += keys[i];
      out += "\": ";
      out += values[i];
    }
    out += "\n  }";
  }
  out += "\n]";
  return out;
}

std::optional<std::vector<StoredCookie>> parse_cookie_text(std::string_view text, std::size_t max_bytes) {
  // A key given twice must make the whole file unreadable.
  auto parsed = parse_json_strict(text, {.max_bytes = max_bytes});
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const json& doc = *parsed;

  std::vector<StoredCookie> records;
  records.reserve(doc.size());
  for (const auto& entry : doc) {
    auto cookie = read_entry(entry);
    if (!cookie) return std::nullopt;
    records.push_back(std::move(*cookie));
  }
  return records;
}

}  // namespace ostrel::base
