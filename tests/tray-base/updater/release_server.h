// A release server on 127.0.0.1 with packages signed at test time, and an
// installer launcher that records what it would start.
#pragma once

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/updater.h"

namespace ostrel::updater::testing {

struct LaunchRecord {
  InstallerCommand command;
  std::string package_bytes;  // the installer file's content at launch time
};

class RecordingLauncher : public InstallerLauncher {
 public:
  Result<fs::path> current_executable() override {
    if (!executable) return make_error("no executable path");
    return *executable;
  }
  Status launch_and_exit(const InstallerCommand& command) override {
    std::lock_guard lock(mutex);
    LaunchRecord record{command, {}};
    // The package file is the program (NSIS) or the argument after "/i" (MSI).
    auto path = command.program;
    if (auto i = command.parameters.find("/i "); i != std::string::npos) {
      auto rest = command.parameters.substr(i + 3);
      path = rest.substr(0, rest.find(' '));
    }
    record.package_bytes = read_file(path);
    launches.push_back(record);
    if (on_launch) on_launch();
    return launch_result;
  }
  Status restart(const std::vector<std::string>& args) override {
    std::lock_guard lock(mutex);
    restarts.push_back(args);
    return {};
  }

  std::mutex mutex;
  std::optional<fs::path> executable = fs::path("/opt/ostrel/ostrel-mail");
  Status launch_result = make_error(std::string(kInstallUnsupported));
  std::function<void()> on_launch;
  std::vector<LaunchRecord> launches;
  std::vector<std::vector<std::string>> restarts;
};

class ReleaseServer {
 public:
  ReleaseServer()
      : cert_(dir_.path / "tls"), key_(dir_.path / "key"), other_key_(dir_.path / "other-key"),
        server_(dir_.path / "www", cert_, dir_.path / "requests.log") {
    fs::create_directories(dir_.path / "www");
  }

  std::string url(const std::string& path) const { return server_.url(path); }
  const HttpsServer& server() const { return server_; }
  const MinisignKey& key() const { return key_; }
  const TestCert& cert() const { return cert_; }
  const fs::path& dir() const { return dir_.path; }

  void publish(const std::string& name, const std::string& bytes) { write_file(dir_.path / "www" / name, bytes); }
  void publish_json(const std::string& name, const nlohmann::json& doc) { publish(name, doc.dump()); }

  // Publishes the package and returns its signature as a manifest carries it.
  std::string publish_signed(const std::string& name, const std::string& bytes, bool legacy = false,
                             bool with_other_key = false) {
    publish(name, bytes);
    return base64_encode(minisign_sign(with_other_key ? other_key_ : key_, dir_.path / "www" / name, legacy));
  }

  std::shared_ptr<HttpClient> client() const { return make_curl_http_client(cert_.cert); }

  UpdaterSettings settings(std::vector<std::string> endpoints) const {
    UpdaterSettings s;
    s.endpoints = std::move(endpoints);
    s.pubkey = key_.pubkey_base64();
    return s;
  }

  static RunningCopy windows_copy(std::string version = "2.0.7") {
    RunningCopy copy;
    copy.current_version = std::move(version);
    copy.os = "windows";
    copy.arch = "x86_64";
    copy.installer_kind = InstallerKind::nsis;
    copy.args = {"--start-minimised"};
    copy.system_root = "C:\\Windows";
    return copy;
  }

  std::unique_ptr<Updater> updater(UpdaterSettings settings, std::shared_ptr<InstallerLauncher> launcher,
                                   RunningCopy copy = windows_copy()) const {
    auto made = Updater::create(std::move(settings), std::move(copy), client(), std::move(launcher));
    if (!made) throw std::runtime_error(made.message());
    return std::move(*made);
  }

 private:
  TempDir dir_;
  TestCert cert_;
  MinisignKey key_, other_key_;
  HttpsServer server_;
};

}  // namespace ostrel::updater::testing
