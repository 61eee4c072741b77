#include "release/manifest_writer.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "core/whole_file.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/manifest.h"
#include "tray-base/updater/semver.h"
#include "tray-base/updater/updater.h"

namespace ostrel::release {

Result<System> parse_system(std::string_view name) {
  if (name == "linux") return System::on_linux;
  if (name == "windows") return System::on_windows;
  return make_error(ErrorKind::invalid_input, "unknown system \"" + std::string(name) + "\" (linux or windows)");
}

std::string_view system_name(System system) { return system == System::on_linux ? "linux" : "windows"; }

std::vector<PlatformTarget> platform_targets(System system) {
  std::vector<PlatformTarget> targets;
  if (system == System::on_linux) {
    auto arch = tray_base::updater::this_running_copy({}).arch;
    for (auto& key : tray_base::updater::platform_keys("linux", arch, std::nullopt))
      targets.push_back({key, system, "linux", arch, std::nullopt});
    return targets;
  }
  // The program's own lookup order: the key with the installer kind first.
  auto keys = tray_base::updater::platform_keys("windows", "x86_64", std::string("nsis"));
  targets.push_back({keys.at(0), system, "windows", "x86_64", tray_base::updater::InstallerKind::nsis});
  targets.push_back({keys.at(1), system, "windows", "x86_64", std::nullopt});
  return targets;
}

std::string format_rfc3339_utc(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds(unix_seconds)};
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

Result<std::string> manifest_text(const ManifestInput& input) {
  auto version = tray_base::updater::parse_version(input.version);
  if (!version) return make_error(ErrorKind::invalid_input, "version " + input.version + ": " + version.message());
  if (version->to_string() != input.version)
    return make_error(ErrorKind::invalid_input, "version " + input.version + " is not in its canonical form");
  if (!is_valid_utf8(input.notes)) return make_error(ErrorKind::invalid_input, "the release notes are not UTF-8 text");

  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  for (const auto& package : input.packages) {
    auto signature = read_whole_file(package.file.string() + ".sig");
    if (!signature) return signature.error();
    const std::string url = input.base_url + package.file.filename().string();
    for (const auto& target : platform_targets(package.system))
      platforms[target.key] = {{"url", url}, {"signature", tray_base::updater::base64_encode(*signature)}};
  }
  nlohmann::ordered_json doc = {
      {"version", input.version},
      {"notes", input.notes},
      {"pub_date", format_rfc3339_utc(input.pub_unix_seconds)},
      {"platforms", platforms},
  };
  return doc.dump(2) + "\n";
}

}  // namespace ostrel::release
