// The release manifest as the publisher writes it: latest.json with the
// version, the notes, the publication time and, for every platform key the
// program looks up, the package's address and the text of its signature.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "tray-base/updater/installer_command.h"

namespace ostrel::release {

// The systems a release carries a package for.
enum class System { on_linux, on_windows };

Result<System> parse_system(std::string_view name);
std::string_view system_name(System system);

// One platform key of the manifest and the copy that selects it: the key's
// system, architecture and the installer kind such a copy records.
struct PlatformTarget {
  std::string key;
  System system;
  std::string os;
  std::string arch;
  std::optional<tray_base::updater::InstallerKind> kind;
};

// Every key a copy of `system` may look up, in the program's order: a Linux
// copy looks up "linux-<arch>"; a Windows copy "windows-x86_64-nsis" (how
// releases are packaged), and one that recorded no installer kind
// "windows-x86_64". The Linux package is for the architecture this tool was
// built for; Windows builds are 64-bit x86.
std::vector<PlatformTarget> platform_targets(System system);

struct PublishedPackage {
  System system;
  std::filesystem::path file;  // its signature lies beside it, as <file>.sig
};

struct ManifestInput {
  std::string version;
  std::string notes;
  std::int64_t pub_unix_seconds = 0;
  std::string base_url;  // ends with '/'; a package's address is this and its file name
  std::vector<PublishedPackage> packages;
};

// "2026-12-19T05:30:00Z".
std::string format_rfc3339_utc(std::int64_t unix_seconds);

// The text of latest.json. Errors: an unreadable signature file, notes that
// are not UTF-8, a version the program could not read.
Result<std::string> manifest_text(const ManifestInput& input);

}  // namespace ostrel::release
