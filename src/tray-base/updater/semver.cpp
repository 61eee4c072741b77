#include "semver.h"

#include <algorithm>

namespace ostrel::tray_base::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s))
    return make_error(ErrorKind::invalid_input, "invalid semantic version: " + std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0')
    return make_error(ErrorKind::invalid_input, "invalid semantic version: leading zero in " + std::string(what));
  std::uint64_t value = 0;
  for (char c : s) {
    if (value > (UINT64_MAX - 9) / 10)
      return make_error(ErrorKind::invalid_input, "invalid semantic version: " + std::string(what) + " is too large");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rules, std::string_view what) {
  std::vector<std::string> out;
  for (auto part : split(text, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char))
      return make_error(ErrorKind::invalid_input, "invalid semantic version: bad " + std::string(what) + " identifier");
    if (numeric_rules && is_digits(part) && part.size() > 1 && part[0] == '0')
      return make_error(ErrorKind::invalid_input, "invalid semantic version: leading zero in " + std::string(what));
    out.emplace_back(part);
  }
  return out;
}

// Numeric identifiers by value (then by length, for build metadata that may
// carry leading zeros), numeric below alphanumeric, alphanumeric in ASCII
// order; a longer set wins when all shared identifiers are equal.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      auto xs = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      auto ys = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      if (auto c = xs.size() <=> ys.size(); c != 0) return c;
      if (auto c = xs.compare(ys) <=> 0; c != 0) return c;
      if (auto c = x.size() <=> y.size(); c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string_view strip_v_prefix(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) return make_error(ErrorKind::invalid_input, "invalid semantic version: empty string");
  Version v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false, "build metadata");
    if (!build) return build.error();
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true, "pre-release");
    if (!pre) return pre.error();
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3)
    return make_error(ErrorKind::invalid_input, "invalid semantic version: expected major.minor.patch");
  static constexpr std::string_view names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(core[i], names[i]);
    if (!n) return n.error();
    *fields[i] = *n;
  }
  return v;
}

std::string Version::to_string() const {
  auto join = [](const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ".") + id;
    return out;
  };
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the release it leads to.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace ostrel::tray_base::updater
