// The settings record as JSON: the file's exact text, the event payload and
// the tolerant-but-strict reader.
#include <array>
#include <charconv>
#include <cmath>

#include "core/json_text.h"
#include "state.h"

namespace ostrel::tray_base {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> known_keys = {"opacity", "alwaysOnTop", "startMinimised", "windowBounds"};
// Deeper values are refused rather than risking the stack of the recursive writer.
constexpr int max_depth = 128;

bool is_known_key(std::string_view key) {
  for (auto known : known_keys)
    if (key == known) return true;
  return false;
}

// Shortest digits that read back to the same double, always with a fraction
// part or exponent, so 1.0 stays "1.0". JSON has no infinities: they become null.
void write_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view digits(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  out += digits;
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_string(std::string& out, const std::string& text) {
  // Text set by code may hold stray bytes; they must not throw mid-save.
  out += json_quote(text);
}

void write_value(std::string& out, const json& value, int indent);

void write_newline(std::string& out, int indent) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent), ' ');
}

void write_member(std::string& out, bool& first, int indent, const std::string& key) {
  if (!first) out += ',';
  first = false;
  write_newline(out, indent);
  write_string(out, key);
  out += ": ";
}

void write_value(std::string& out, const json& value, int indent) {
  switch (value.type()) {
    case json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        write_member(out, first, indent + 2, key);
        write_value(out, member, indent + 2);
      }
      write_newline(out, indent);
      out += '}';
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_newline(out, indent + 2);
        write_value(out, element, indent + 2);
      }
      write_newline(out, indent);
      out += ']';
      return;
    }
    case json::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
    case json::value_t::number_float: write_float(out, value.get<double>()); return;
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::null: out += value.dump(); return;
    case json::value_t::binary:
    case json::value_t::discarded: out += "null"; return;
  }
}

}  // namespace

double normalize_opacity(double value) {
  if (!std::isfinite(value)) return 1.0;
  double clamped = std::clamp(value, 0.35, 1.0);
  // A stored 0.94 is an old "almost opaque" value and reads as fully opaque.
  if (std::abs(clamped - 0.94) < 0.0001) return 1.0;
  return clamped;
}

std::string settings_to_text(const PersistedSettings& settings) {
  std::string out = "{";
  bool first = true;
  write_member(out, first, 2, "opacity");
  write_float(out, settings.opacity);
  write_member(out, first, 2, "alwaysOnTop");
  out += settings.always_on_top ? "true" : "false";
  write_member(out, first, 2, "startMinimised");
  out += settings.start_minimised ? "true" : "false";
  if (settings.window_bounds) {
    write_member(out, first, 2, "windowBounds");
    write_value(out, *settings.window_bounds, 2);
  }
  for (const auto& [key, value] : settings.extra) {
    // A known key in `extra` would be written twice and make the file unreadable.
    if (is_known_key(key)) continue;
    write_member(out, first, 2, key);
    write_value(out, value, 2);
  }
  out += "\n}";
  return out;
}

nlohmann::json settings_to_json(const PersistedSettings& settings) {
  try {
    json out = json::object();
    for (const auto& [key, value] : settings.extra)
      if (!is_known_key(key)) out[key] = value;
    out["opacity"] = std::isfinite(settings.opacity) ? json(settings.opacity) : json(nullptr);
    out["alwaysOnTop"] = settings.always_on_top;
    out["startMinimised"] = settings.start_minimised;
    if (settings.window_bounds) out["windowBounds"] = *settings.window_bounds;
    return out;
  } catch (const json::exception&) {
    return nullptr;
  }
}

std::optional<PersistedSettings> parse_settings_text(std::string_view text, std::size_t max_bytes) {
  auto parsed = parse_json_strict(text, {.max_depth = max_depth, .finite_numbers_only = true, .max_bytes = max_bytes});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json& doc = *parsed;

  PersistedSettings settings;
  for (auto& [key, value] : doc.items()) {
    if (key == "opacity") {
      if (!value.is_number()) return std::nullopt;
      settings.opacity = value.get<double>();
    } else if (key == "alwaysOnTop" || key == "startMinimised") {
      if (!value.is_boolean()) return std::nullopt;
      (key == "alwaysOnTop" ? settings.always_on_top : settings.start_minimised) = value.get<bool>();
    } else if (key == "windowBounds") {
      if (!value.is_null()) settings.window_bounds = std::move(value);
    } else {
      settings.extra.emplace(key, std::move(value));
    }
  }
  return settings;
}

}  // namespace ostrel::tray_base
