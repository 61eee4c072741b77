// The proof of a release before it is published, made with the program's
// own updater: for every platform key, a copy of the previous release reads
// the manifest, selects its package, downloads it and verifies it with the
// update key, exactly as such a copy in the field would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "release/manifest_writer.h"
#include "tray-base/updater/package_kind.h"
#include "tray-base/updater/updater.h"

namespace ostrel::release {

struct ProofRequest {
  tray_base::updater::UpdaterSettings settings;  // the build's: manifest addresses and update key
  std::shared_ptr<tray_base::updater::HttpClient> http;
  std::string base_url;                 // where the packages are published
  std::optional<std::string> version;   // the release's own version, when known
  std::optional<std::string> previous;  // the last release; none: any version is newer
  std::vector<System> systems;          // the systems the release must serve
  // The release folder, when it is at hand: the signature file beside each
  // package must be the one the manifest carries.
  std::optional<std::filesystem::path> folder;
};

struct ProvenPackage {
  std::string key;
  std::string version;
  std::string url;
  std::uint64_t bytes = 0;
  tray_base::updater::PackageKind kind{};
};

// One line naming what does not fit, when anything does not.
Result<std::vector<ProvenPackage>> prove_release(const ProofRequest& request);

// Whether `signature_file` (the text of a .sig file) was made for `data`
// with the update key `pubkey_base64`; the line says which keys differ and
// whose key the expected one is ("the build", "the previous release").
Status check_signing_key(std::string_view data, std::string_view signature_file, std::string_view pubkey_base64,
                         std::string_view holder = "the build");

// Whether `version` comes after `previous` in the program's order.
Status check_newer(const std::string& version, const std::string& previous);

// The key id as minisign prints it ("D9B106BBBB4FE4A1", no leading zeros).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

}  // namespace ostrel::release
