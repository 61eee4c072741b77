#include "updater.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "manifest.h"
#include "minisign.h"
#include "ostrel/build_config.h"
#include "package_kind.h"
#include "core/durable_file.h"
#include "url_reference.h"
#include "zip_reader.h"

namespace ostrel::tray_base::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// The package is on disk whole before an installer or the desktop opens it.
Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = write_file_atomically(path, bytes); !written)
    return make_error(written.kind(), "write " + path.string() + ": " + written.message());
  return {};
}

std::string kind_name(InstallerKind kind) { return kind == InstallerKind::nsis ? "nsis" : "msi"; }

bool fits_system(PackageKind kind, std::string_view os) {
  if (os == "windows") return kind == PackageKind::nsis_exe || kind == PackageKind::msi || kind == PackageKind::zip;
  if (os == "linux") return kind == PackageKind::deb;
  return false;
}

}  // namespace

Status check_endpoints_secure(const UpdaterSettings& settings) {
  for (const auto& endpoint : settings.endpoints)
    if (!is_https_url(endpoint)) return make_error(ErrorKind::invalid_input, std::string(insecure_endpoint));
  return {};
}

Result<UpdaterSettings> settings_from_build_config() {
  UpdaterSettings settings;
  settings.endpoints = build_config::split_list(build_config::update_endpoints);
  settings.pubkey = std::string(build_config::update_pubkey);
  auto mode = parse_install_mode(build_config::update_install_mode);
  settings.install_mode = mode.value_or(InstallMode::passive);
  if (auto st = check_endpoints_secure(settings); !st) return st.error();
  return settings;
}

RunningCopy this_running_copy(std::vector<std::string> args_without_program) {
  RunningCopy copy;
  copy.current_version = std::string(build_config::version);
  // Each build looks for packages of its own system only.
#if defined(_WIN32)
  copy.os = "windows";
  copy.installer_kind = InstallerKind::nsis;  // how releases are packaged
#elif defined(__linux__)
  copy.os = "linux";
#else
  copy.os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  copy.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  copy.arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  copy.arch = "i686";
#else
  copy.arch = "unknown";
#endif
  copy.args = std::move(args_without_program);
  if (const char* root = std::getenv("SYSTEMROOT")) copy.system_root = root;
  return copy;
}

namespace {

constexpr std::string_view package_folder_prefix = "ostrel-update-";
// No installer still reads a package handed over this long ago.
constexpr auto forgotten_package_age = std::chrono::hours(24);

std::mutex& handed_over_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Package folders this process handed to an installer.
std::vector<std::filesystem::path>& handed_over() {
  static auto* folders = new std::vector<std::filesystem::path>();
  return *folders;
}

// A folder of ours, not a link someone else put under the name.
bool own_folder(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;  // per-user temp
#else
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
#endif
}

// A newer package supersedes those handed over before it: they are removed,
// and so are a day-old leftover of an earlier run of the program.
void remove_superseded_packages(const std::filesystem::path& keep) {
  std::error_code ec;
  std::vector<std::filesystem::path> earlier;
  {
    std::lock_guard lock(handed_over_mutex());
    earlier.swap(handed_over());
  }
  for (const auto& folder : earlier)
    if (folder != keep && own_folder(folder)) std::filesystem::remove_all(folder, ec);
  const auto base = keep.parent_path();
  const auto old_before = std::filesystem::file_time_type::clock::now() - forgotten_package_age;
  for (auto it = std::filesystem::directory_iterator(base, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const auto& path = it->path();
    if (path == keep || !path.filename().string().starts_with(package_folder_prefix) || !own_folder(path)) continue;
    std::error_code time_ec;
    auto written = std::filesystem::last_write_time(path, time_ec);
    if (!time_ec && written < old_before) std::filesystem::remove_all(path, time_ec);
  }
}

void remember_handed_over(const std::filesystem::path& folder) {
  std::lock_guard lock(handed_over_mutex());
  handed_over().push_back(folder);
}

}  // namespace

Result<std::filesystem::path> make_fresh_temp_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return make_error(ErrorKind::unavailable, std::string(no_temp_dir));
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    auto dir = base / (std::string(package_folder_prefix) + std::string(hex));
    // create_directory reports false when the name exists: never reuse one.
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  return make_error(ErrorKind::unavailable, std::string(no_temp_dir));
}

Result<std::unique_ptr<Updater>> Updater::create(UpdaterSettings settings, RunningCopy copy,
                                                 std::shared_ptr<HttpClient> http,
                                                 std::shared_ptr<InstallerLauncher> launcher) {
  if (settings.endpoints.empty()) return make_error(ErrorKind::invalid_input, std::string(no_endpoints));
  if (auto st = check_endpoints_secure(settings); !st) return st.error();
  if (!http || !launcher) return make_error(ErrorKind::invalid_input, "updater: no HTTP client or installer launcher");
  if (sodium_init() < 0) return make_error(ErrorKind::platform, "libsodium could not be initialised");
  auto current = parse_version(strip_v_prefix(copy.current_version));
  if (!current) return current.error();
  auto exe = launcher->current_executable();
  if (!exe || exe->parent_path().empty()) return make_error(ErrorKind::unavailable, std::string(no_extract_path));

  std::unique_ptr<Updater> updater(new Updater());
  updater->settings_ = std::move(settings);
  updater->copy_ = std::move(copy);
  updater->current_ = std::move(*current);
  updater->http_ = std::move(http);
  updater->launcher_ = std::move(launcher);
  updater->extract_path_ = exe->parent_path();
  return updater;
}

std::string Updater::bundle_type() const { return copy_.installer_kind ? kind_name(*copy_.installer_kind) : "unknown"; }

std::string Updater::expand_endpoint(std::string_view address) const {
  std::string out(address);
  const std::pair<std::string_view, std::string> values[] = {
      {"current_version", percent_encode_component(copy_.current_version)},
      {"target", copy_.os},
      {"arch", copy_.arch},
      {"bundle_type", bundle_type()},
  };
  for (const auto& [name, value] : values) {
    replace_all(out, "{{" + std::string(name) + "}}", value);
    replace_all(out, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return out;
}

Headers Updater::request_headers(const char* accept) const {
  Headers headers{{"Accept", accept}, {"User-Agent", "ostrel-mail-updater/" + std::string(build_config::version)}};
  return headers;
}

HttpRequest Updater::base_request(std::string url, const char* accept, std::uint64_t max_bytes) const {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = request_headers(accept);
  request.max_body_bytes = max_bytes;
  request.https_only = true;
  request.connect_timeout = settings_.connect_timeout;
  request.low_speed_bytes = settings_.low_speed_bytes;
  request.low_speed_time = settings_.low_speed_time;
  request.timeout = settings_.timeout;
  request.stop = stop_;
  if (!request.timeout) {
    auto rate = std::max<std::uint64_t>(settings_.slowest_average_rate, 1);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.deadline_allowance) +
                      std::chrono::milliseconds(max_bytes * 1000 / rate);
  }
  return request;
}

Result<std::optional<Release>> Updater::check() {
  std::optional<Error> remembered;
  std::optional<ReleaseManifest> manifest;
  for (const auto& endpoint : settings_.endpoints) {
    auto request = base_request(expand_endpoint(endpoint), "application/json", settings_.max_manifest_bytes);
    auto response = http_->get(request);
    if (!response) {
      remembered = response.error();
      continue;
    }
    if (response->status < 200 || response->status > 299) continue;
    if (response->status == 204) return std::optional<Release>();
    auto parsed = parse_manifest(response->body);
    if (!parsed) {
      remembered = parsed.error();
      continue;
    }
    remembered.reset();
    manifest = std::move(*parsed);
    break;
  }
  if (remembered) return *remembered;
  if (!manifest) return make_error(ErrorKind::unavailable, std::string(no_valid_manifest));

  // A manifest without a package for this copy fails even when it is not newer.
  std::optional<std::string> kind;
  if (copy_.installer_kind) kind = kind_name(*copy_.installer_kind);
  auto package = select_package(*manifest, platform_keys(copy_.os, copy_.arch, kind));
  if (!package) return package.error();
  if (compare(manifest->version, current_) <= 0) return std::optional<Release>();

  Release release;
  release.version = manifest->version.to_string();
  release.parsed = manifest->version;
  release.notes = manifest->notes;
  release.pub_date = manifest->pub_date;
  release.download_url = package->url;
  release.signature = package->signature;
  return std::optional<Release>(std::move(release));
}

Result<std::string> Updater::download(const Release& release, const ChunkCallback& on_chunk,
                                      const FinishedCallback& on_finished) {
  auto request = base_request(release.download_url, "application/octet-stream", settings_.max_package_bytes);
  request.on_chunk = on_chunk;
  auto response = http_->get(request);
  if (!response) return response.error();
  if (response->status < 200 || response->status > 299)
    return make_error(ErrorKind::unavailable,
                      "`Download request failed with status: " + status_text(response->status, response->reason) + "`");
  if (on_finished) on_finished();
  return std::move(response->body);
}

Result<PackageKind> Updater::verify(const Release& release, std::string_view bytes) const {
  // The signed comment's file name, when it has one, must be the package's own.
  if (auto st =
          verify_package_signature(bytes, release.signature, settings_.pubkey, url_file_name(release.download_url));
      !st)
    return st.error();
  auto kind = classify_package(bytes);
  if (!kind) return kind.error();
  if (!fits_system(*kind, copy_.os))
    return make_error(ErrorKind::invalid_input, std::string(wrong_platform) +
                                                    std::string(package_kind_description(*kind)) +
                                                    " cannot be installed on " + copy_.os + "-" + copy_.arch);
  return *kind;
}

Result<InstallOutcome> Updater::install(const Release& release, std::string_view bytes,
                                        const std::function<void()>& before_exit) {
  // Nothing touches the disk before the signature has passed.
  auto kind = verify(release, bytes);
  if (!kind) return kind.error();
  if (*kind == PackageKind::deb) return install_linux(release, bytes);
  return install_windows(release, bytes, *kind, before_exit);
}

Result<InstallOutcome> Updater::install_linux(const Release& release, std::string_view bytes) {
  auto dir = make_fresh_temp_dir();
  if (!dir) return dir.error();
  remove_superseded_packages(*dir);
  auto package = *dir / ("ostrel-mail-" + release.version + ".deb");
  auto status = write_file(package, bytes);
  if (status) status = launcher_->open_package(package);
  if (!status) {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
    return status.error();
  }
  // The package stays for the desktop's installer, which reads it later,
  // until a newer one supersedes it.
  remember_handed_over(*dir);
  return InstallOutcome::opened_by_desktop;
}

Result<InstallOutcome> Updater::install_windows(const Release& release, std::string_view bytes, PackageKind kind,
                                                const std::function<void()>& before_exit) {
  auto dir = make_fresh_temp_dir();
  if (!dir) return dir.error();
  remove_superseded_packages(*dir);
  auto discard = [&](Error error) -> Result<InstallOutcome> {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
    return error;
  };

  InstallerInputs inputs;
  if (kind == PackageKind::zip) {
    auto files = extract_zip(bytes, *dir);
    if (!files) return discard(files.error());
    std::optional<std::filesystem::path> found;
    for (const auto& file : *files) {
      auto ext = file.extension();
      if (ext == ".exe" || ext == ".msi") {
        found = file;
        inputs.kind = ext == ".exe" ? InstallerKind::nsis : InstallerKind::msi;
        break;
      }
    }
    if (!found) return discard(make_error(ErrorKind::invalid_input, std::string(binary_not_in_archive)));
    inputs.package = *found;
  } else {
    bool msi = kind == PackageKind::msi;
    inputs.kind = msi ? InstallerKind::msi : InstallerKind::nsis;
    inputs.package = *dir / ("ostrel-mail-" + release.version + (msi ? "-setup.msi" : "-setup.exe"));
    if (auto st = write_file(inputs.package, bytes); !st) return discard(st.error());
  }
  inputs.mode = settings_.install_mode;
  inputs.app_args = copy_.args;
  inputs.installer_args = settings_.installer_args;
  inputs.system_root = copy_.system_root;

  // A blocked or failed start leaves the program running as before.
  if (auto st = launcher_->launch(build_installer_command(inputs)); !st) return discard(st.error());
  remember_handed_over(*dir);
  if (before_exit) before_exit();
  launcher_->exit_for_installer();
  return InstallOutcome::installer_started;
}

Result<InstallOutcome> Updater::download_and_install(const Release& release, const std::function<void()>& before_exit) {
  auto bytes = download(release, nullptr, nullptr);
  if (!bytes) return bytes.error();
  if (stop_.stop_requested()) return make_error(ErrorKind::cancelled, "updater: stopped before installing");
  return install(release, *bytes, before_exit);
}

}  // namespace ostrel::tray_base::updater
