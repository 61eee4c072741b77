// Semantic versions (2.0.0) with a total order that also ranks build metadata.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::tray_base::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  std::string to_string() const;  // canonical form
};

// Parses a full semantic version. Leading "v" characters are not accepted
// here; strip them first with strip_v_prefix.
Result<Version> parse_version(std::string_view text);
std::string_view strip_v_prefix(std::string_view text);

// Precedence as Semantic Versioning 2.0.0 prescribes; when that ties, build
// metadata decides (none lowest), so the order is total.
std::strong_ordering compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace ostrel::tray_base::updater
