// The updater: finds a newer release in the release manifest, downloads its
// package, verifies the package's minisign signature and starts the
// installer. Created anew for every check; holds no state between checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "http_client.h"
#include "installer_command.h"
#include "installer_launcher.h"
#include "package_kind.h"
#include "core/result.h"
#include "semver.h"

namespace ostrel::tray_base::updater {

inline constexpr std::string_view no_endpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view no_extract_path = "Failed to determine updater package extract path.";
inline constexpr std::string_view no_valid_manifest = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view insecure_endpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view binary_not_in_archive = "binary for the current target not found in the archive";
inline constexpr std::string_view no_temp_dir = "failed to create temporary directory";
inline constexpr std::string_view wrong_platform = "the update package does not fit this system: ";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // base64 of the minisign public-key file
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
  // Whole-request limit; unset: the size limit's worth at `slowest_average_rate`
  // plus `deadline_allowance`, so a package at the cap still fits.
  std::optional<std::chrono::milliseconds> timeout;
  std::chrono::milliseconds connect_timeout{30000};
  std::uint32_t low_speed_bytes = 1024;  // per second, for `low_speed_time`
  std::chrono::seconds low_speed_time{60};
  std::uint64_t slowest_average_rate = std::uint64_t{128} * 1024;  // bytes per second
  std::chrono::seconds deadline_allowance{120};
  // A package is held in memory whole until it is verified; a server cannot
  // make it grow past these.
  std::uint64_t max_manifest_bytes = 4ull << 20;
  std::uint64_t max_package_bytes = 512ull << 20;
};

// Reads the build's update settings and refuses non-HTTPS addresses.
Result<UpdaterSettings> settings_from_build_config();
Status check_endpoints_secure(const UpdaterSettings& settings);

// Facts of the running copy.
struct RunningCopy {
  std::string current_version;
  std::string os;                               // "windows", "linux"
  std::string arch;                             // "x86_64", ...
  std::optional<InstallerKind> installer_kind;  // none: "unknown"
  std::vector<std::string> args;                // the process's arguments without the program path
  std::optional<std::string> system_root;       // SYSTEMROOT
};

// This build's facts: version from the build configuration, the compiler's
// architecture, and the system it was built for: "windows" with the NSIS
// packaging of releases, or "linux" (Debian packages, no installer kind).
RunningCopy this_running_copy(std::vector<std::string> args_without_program);

struct Release {
  std::string version;  // canonical form
  Version parsed;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
};

using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using FinishedCallback = std::function<void()>;

enum class InstallOutcome {
  installer_started,  // Windows: the process ends (returns only with a test launcher)
  opened_by_desktop,  // Linux: the desktop's package installer has the package
};

class Updater {
 public:
  // Errors: no_endpoints, insecure_endpoint, no_extract_path.
  static Result<std::unique_ptr<Updater>> create(UpdaterSettings settings, RunningCopy copy,
                                                 std::shared_ptr<HttpClient> http,
                                                 std::shared_ptr<InstallerLauncher> launcher);

  // Requests made from now on end once `stop` is requested, and a package
  // downloaded by then is not installed (ErrorKind::cancelled).
  void stop_on(std::stop_token stop) { stop_ = std::move(stop); }

  // A newer release, none, or an error.
  Result<std::optional<Release>> check();

  Result<std::string> download(const Release& release, const ChunkCallback& on_chunk,
                               const FinishedCallback& on_finished);
  // What install checks before anything touches the disk: the signature
  // against the build's key, and that the package fits this system.
  Result<PackageKind> verify(const Release& release, std::string_view bytes) const;
  // Verifies the bytes, refuses a package for another system, writes it
  // (only then) and hands it over. `before_exit` runs once a Windows
  // installer has started, right before the process ends.
  Result<InstallOutcome> install(const Release& release, std::string_view bytes,
                                 const std::function<void()>& before_exit = {});
  Result<InstallOutcome> download_and_install(const Release& release, const std::function<void()>& before_exit = {});

  std::string expand_endpoint(std::string_view address) const;
  std::string bundle_type() const;
  const std::filesystem::path& extract_path() const { return extract_path_; }

 private:
  Updater() = default;
  Headers request_headers(const char* accept) const;
  HttpRequest base_request(std::string url, const char* accept, std::uint64_t max_bytes) const;
  Result<InstallOutcome> install_windows(const Release& release, std::string_view bytes, PackageKind kind,
                                         const std::function<void()>& before_exit);
  Result<InstallOutcome> install_linux(const Release& release, std::string_view bytes);

  UpdaterSettings settings_;
  RunningCopy copy_;
  Version current_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<InstallerLauncher> launcher_;
  std::filesystem::path extract_path_;  // the running executable's folder
  std::stop_token stop_;
};

// A fresh, uniquely named directory under the system's temporary folder.
Result<std::filesystem::path> make_fresh_temp_dir();

}  // namespace ostrel::tray_base::updater
