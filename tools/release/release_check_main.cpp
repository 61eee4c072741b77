// ostrel-release-check: the publisher's half of the updater.
//
//   manifest --version V --notes FILE --base-url URL --out FILE --package SYSTEM=FILE...
//       writes latest.json for the packages (each signed beside it as FILE.sig)
//   verify (--dir DIR | --live) --base-url URL [--version V] [--previous V] --system SYSTEM...
//       reads the release as a copy of the previous release would: from the
//       folder, or from the build's own manifest addresses over HTTPS
//   preflight --file FILE --signature FILE.sig --version V [--previous V]
//       before the builds: whether FILE was signed with the update key this
//       build embeds, and whether V is newer than the previous release
//
// --trusted-key FILE.pub (verify, preflight): check with this public key
// instead of the one the build embeds: the key the previous release embeds,
// for the one release that rolls to a new key.
//
// SYSTEM is linux or windows. Exit status 0: done; 1: refused, with one line
// on standard error; 2: wrong arguments.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "core/timing.h"
#include "core/whole_file.h"
#include "release/folder_http_client.h"
#include "release/manifest_writer.h"
#include "release/release_proof.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/updater.h"

namespace {

using namespace ostrel;

constexpr const char* usage_text =
    "usage: ostrel-release-check manifest --version V --notes FILE --base-url URL --out FILE --package SYSTEM=FILE...\n"
    "       ostrel-release-check verify (--dir DIR | --live) --base-url URL [--version V] [--previous V]"
    " --system SYSTEM...\n"
    "       ostrel-release-check preflight --file FILE --signature FILE.sig --version V [--previous V]\n";

struct Arguments {
  std::multimap<std::string, std::string> values;
  bool live = false;
  std::string first(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> out;
    for (auto [it, end] = values.equal_range(name); it != end; ++it) out.push_back(it->second);
    return out;
  }
};

int usage(const std::string& why) {
  std::cerr << "ostrel-release-check: " << why << "\n" << usage_text;
  return 2;
}

int refused(const std::string& line) {
  std::cerr << line << "\n";
  return 1;
}

std::string with_slash(std::string url) {
  if (!url.empty() && url.back() != '/') url += '/';
  return url;
}

int write_manifest(const Arguments& args) {
  release::ManifestInput input;
  input.version = args.first("--version");
  input.base_url = with_slash(args.first("--base-url"));
  const std::string notes_file = args.first("--notes"), out = args.first("--out");
  if (input.version.empty() || input.base_url.empty() || notes_file.empty() || out.empty())
    return usage("manifest needs --version, --base-url, --notes and --out");
  auto notes = read_whole_file(notes_file);
  if (!notes) return refused(notes.message());
  while (!notes->empty() && (notes->back() == '\n' || notes->back() == '\r')) notes->pop_back();
  input.notes = *notes;
  for (const auto& package : args.all("--package")) {
    auto eq = package.find('=');
    if (eq == std::string::npos) return usage("--package wants SYSTEM=FILE");
    auto system = release::parse_system(package.substr(0, eq));
    if (!system) return usage(system.message());
    input.packages.push_back({*system, package.substr(eq + 1)});
  }
  if (input.packages.empty()) return usage("manifest needs at least one --package");
  input.pub_unix_seconds = now_unix_seconds();
  auto text = release::manifest_text(input);
  if (!text) return refused(text.message());
  if (auto st = write_private_file(out, *text, true); !st) return refused(st.message());
  return 0;
}

// The build's update settings, with the key copies in the field trust.
Result<tray_base::updater::UpdaterSettings> trusted_settings(const Arguments& args) {
  auto settings = tray_base::updater::settings_from_build_config();
  if (!settings) return make_error(settings.error().kind, "the build's update settings: " + settings.message());
  if (auto file = args.first("--trusted-key"); !file.empty()) {
    auto key = read_whole_file(file);
    if (!key) return key.error();
    settings->pubkey = tray_base::updater::base64_encode(*key);
  }
  return settings;
}

std::string key_holder(const Arguments& args) {
  return args.first("--trusted-key").empty() ? "the build" : "the previous release";
}

int verify(const Arguments& args) {
  auto settings = trusted_settings(args);
  if (!settings) return refused(settings.message());
  release::ProofRequest request;
  request.settings = std::move(*settings);
  request.base_url = with_slash(args.first("--base-url"));
  if (request.base_url == "/") return usage("verify needs --base-url");
  if (auto v = args.first("--version"); !v.empty()) request.version = v;
  if (auto v = args.first("--previous"); !v.empty()) request.previous = v;
  for (const auto& name : args.all("--system")) {
    auto system = release::parse_system(name);
    if (!system) return usage(system.message());
    request.systems.push_back(*system);
  }
  if (request.systems.empty()) return usage("verify needs at least one --system");
  const std::string dir = args.first("--dir");
  if (args.live == !dir.empty()) return usage("verify needs either --dir or --live");
  if (args.live) {
    request.http = tray_base::updater::make_default_http_client();
  } else {
    request.http = std::make_shared<release::FolderHttpClient>(dir, request.base_url);
    request.folder = dir;
  }
  auto proven = release::prove_release(request);
  if (!proven) return refused(proven.message());
  for (const auto& package : *proven)
    std::cout << package.key << ": " << package.version << " from " << package.url << " (" << package.bytes
              << " bytes, " << tray_base::updater::package_kind_description(package.kind) << ") verified\n";
  return 0;
}

int preflight(const Arguments& args) {
  const std::string file = args.first("--file"), signature = args.first("--signature");
  const std::string version = args.first("--version"), previous = args.first("--previous");
  if (file.empty() || signature.empty() || version.empty())
    return usage("preflight needs --file, --signature and --version");
  auto settings = trusted_settings(args);
  if (!settings) return refused(settings.message());
  auto data = read_whole_file(file);
  if (!data) return refused(data.message());
  auto text = read_whole_file(signature);
  if (!text) return refused(text.message());
  if (auto st = release::check_signing_key(*data, *text, settings->pubkey, key_holder(args)); !st)
    return refused(st.message());
  if (!previous.empty())
    if (auto st = release::check_newer(version, previous); !st) return refused(st.message());
  return 0;
}

}  // namespace

// An exception out of the standard library is a fault: std::terminate shows where.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  if (argc < 2) return usage("no command");
  const std::string command = argv[1];
  Arguments args;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--live") {
      args.live = true;
      continue;
    }
    if (!name.starts_with("--") || i + 1 >= argc) return usage("unexpected argument " + name);
    args.values.emplace(name, argv[++i]);
  }
  if (command == "manifest") return write_manifest(args);
  if (command == "verify") return verify(args);
  if (command == "preflight") return preflight(args);
  return usage("unknown command " + command);
}
