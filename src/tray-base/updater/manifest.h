// The release manifest: what the release server publishes for each release.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "rfc3339.h"
#include "semver.h"

namespace ostrel::tray_base::updater {

struct PackageEntry {
  std::string url;
  std::string signature;  // base64 of the whole .sig file
};

struct ReleaseManifest {
  Version version;  // leading "v" removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written, known to be RFC 3339
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<std::string> url;        // without "platforms" only
  std::optional<std::string> signature;  // without "platforms" only
};

// Interprets a parsed JSON value; members not listed above are ignored.
Result<ReleaseManifest> interpret_manifest(const nlohmann::json& doc);
// Parses the body as JSON first.
Result<ReleaseManifest> parse_manifest(std::string_view body);

// Platform keys in lookup order: "<os>-<arch>-<kind>" when the kind is
// known, then "<os>-<arch>".
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch,
                                       const std::optional<std::string>& installer_kind);

// The package for the first key that has one; the fallback-platforms error
// when none does.
Result<PackageEntry> select_package(const ReleaseManifest& manifest, const std::vector<std::string>& keys);

}  // namespace ostrel::tray_base::updater
