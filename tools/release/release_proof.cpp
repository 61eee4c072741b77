#include "release/release_proof.h"

#include <cstdio>
#include <mutex>

#include "core/program_path.h"
#include "core/whole_file.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/manifest.h"
#include "tray-base/updater/minisign.h"
#include "tray-base/updater/url_reference.h"

namespace ostrel::release {
namespace {

// The check installs nothing: the updater only needs to know where it runs.
class CheckLauncher : public tray_base::updater::InstallerLauncher {
 public:
  Result<std::filesystem::path> current_executable() override { return ostrel::current_executable(); }
  Status launch(const tray_base::updater::InstallerCommand&) override { return refused(); }
  void exit_for_installer() override {}
  Status open_package(const std::filesystem::path&) override { return refused(); }

 private:
  static Status refused() { return make_error(ErrorKind::failed, "the release check installs nothing"); }
};

// Passes requests on and keeps the manifest the updater read, so that the
// release's own requirements are checked on the very same text.
class RecordingClient : public tray_base::updater::HttpClient {
 public:
  explicit RecordingClient(std::shared_ptr<tray_base::updater::HttpClient> inner) : inner_(std::move(inner)) {}
  Result<tray_base::updater::HttpResponse> get(const tray_base::updater::HttpRequest& request) override {
    auto response = inner_->get(request);
    bool manifest = false;
    for (const auto& [name, value] : request.headers) manifest |= name == "Accept" && value == "application/json";
    if (manifest && response && response->status >= 200 && response->status <= 299) {
      std::lock_guard lock(mutex_);
      manifest_ = response->body;
    }
    return response;
  }
  std::string manifest() {
    std::lock_guard lock(mutex_);
    return manifest_;
  }

 private:
  std::shared_ptr<tray_base::updater::HttpClient> inner_;
  std::mutex mutex_;
  std::string manifest_;
};

Error refuse(const std::string& line) { return make_error(ErrorKind::invalid_input, line); }

std::string not_newer(const std::string& version, const std::string& previous) {
  return "release " + version + " is not newer than the previous release " + previous;
}

// What a published manifest needs beyond what the program insists on.
Status check_manifest(const std::string& body, const ProofRequest& request) {
  auto manifest = tray_base::updater::parse_manifest(body);
  if (!manifest) return refuse("the manifest: " + manifest.message());
  if (!manifest->pub_date) return refuse("the manifest has no \"pub_date\"");
  if (request.version && manifest->version.to_string() != *request.version)
    return refuse("the manifest's version is " + manifest->version.to_string() + ", not " + *request.version);
  if (!manifest->platforms) return refuse("the manifest has no \"platforms\"");
  for (auto system : request.systems)
    for (const auto& target : platform_targets(system))
      if (!manifest->platforms->count(target.key)) return refuse("the manifest has no package for " + target.key);
  return {};
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number, without leading zeros.
  std::uint64_t number = 0;
  for (auto it = id.rbegin(); it != id.rend(); ++it) number = number << 8 | *it;
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
  return text;
}

Status check_signing_key(std::string_view data, std::string_view signature_file, std::string_view pubkey_base64,
                         std::string_view holder) {
  auto key_text = tray_base::updater::base64_decode(pubkey_base64);
  if (!key_text) return refuse("the update key of " + std::string(holder) + ": " + key_text.message());
  auto key = tray_base::updater::parse_minisign_public_key(*key_text);
  if (!key) return refuse("the update key of " + std::string(holder) + ": " + key.message());
  auto signature = tray_base::updater::parse_minisign_signature(signature_file);
  if (!signature) return refuse("the signature: " + signature.message());
  if (signature->key_id != key->key_id)
    return refuse("the signing key " + key_id_text(signature->key_id) + " is not the update key " +
                  key_id_text(key->key_id) + " that " + std::string(holder) + " embeds");
  if (auto st = tray_base::updater::minisign_verify(*key, *signature, data); !st)
    return refuse("the signature: " + st.message());
  return {};
}

Status check_newer(const std::string& version, const std::string& previous) {
  auto next = tray_base::updater::parse_version(tray_base::updater::strip_v_prefix(version));
  if (!next) return refuse("the version " + version + ": " + next.message());
  auto last = tray_base::updater::parse_version(tray_base::updater::strip_v_prefix(previous));
  if (!last) return refuse("the previous release " + previous + ": " + last.message());
  if (tray_base::updater::compare(*next, *last) <= 0) return refuse(not_newer(version, previous));
  return {};
}

Result<std::vector<ProvenPackage>> prove_release(const ProofRequest& request) {
  if (request.systems.empty()) return refuse("no system to check");
  const std::string current = request.previous.value_or("0.0.0");
  auto previous = tray_base::updater::parse_version(tray_base::updater::strip_v_prefix(current));
  if (!previous) return refuse("the previous release " + current + ": " + previous.message());

  auto http = std::make_shared<RecordingClient>(request.http);
  auto launcher = std::make_shared<CheckLauncher>();
  std::vector<ProvenPackage> proven;
  bool manifest_checked = false;
  for (auto system : request.systems) {
    for (const auto& target : platform_targets(system)) {
      tray_base::updater::RunningCopy copy;
      copy.current_version = current;
      copy.os = target.os;
      copy.arch = target.arch;
      copy.installer_kind = target.kind;
      auto made = tray_base::updater::Updater::create(request.settings, copy, http, launcher);
      if (!made) return refuse("the updater: " + made.message());
      auto& updater = **made;

      auto checked = updater.check();
      if (!manifest_checked && !http->manifest().empty()) {
        if (auto st = check_manifest(http->manifest(), request); !st) return st.error();
        manifest_checked = true;
      }
      if (!checked) return refuse(target.key + ": " + checked.message());
      if (!*checked) {
        auto manifest = tray_base::updater::parse_manifest(http->manifest());
        std::string version = manifest ? manifest->version.to_string() : "of the manifest";
        return refuse(not_newer(version, current));
      }
      const auto& release = **checked;
      if (!release.download_url.starts_with(request.base_url))
        return refuse(target.key + ": the package address " + release.download_url + " is not under the base address " +
                      request.base_url);
      auto bytes = updater.download(release, {}, {});
      if (!bytes) return refuse(target.key + ": " + bytes.message());
      auto kind = updater.verify(release, *bytes);
      if (!kind) return refuse(target.key + ": " + kind.message());
      if (request.folder) {
        const std::string name = tray_base::updater::url_file_name(release.download_url);
        auto beside = read_whole_file(*request.folder / (name + ".sig"));
        auto carried = tray_base::updater::base64_decode(release.signature);
        if (!beside || !carried || *beside != *carried)
          return refuse(target.key + ": " + name + ".sig beside the package is not the signature the manifest carries");
      }
      proven.push_back({target.key, release.version, release.download_url, bytes->size(), *kind});
    }
  }
  return proven;
}

}  // namespace ostrel::release
