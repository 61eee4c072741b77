// What a verified package is, told by its first bytes.
#pragma once

#include <string_view>

#include "core/result.h"

namespace ostrel::tray_base::updater {

enum class PackageKind { nsis_exe, msi, zip, deb };

// What the package is, for messages: "a Windows installer (.exe)", ...
std::string_view package_kind_description(PackageKind kind);

inline constexpr std::string_view invalid_binary_format = "invalid updater binary format";

// Error: invalid_binary_format.
Result<PackageKind> classify_package(std::string_view bytes);

}  // namespace ostrel::tray_base::updater
