// A release server on 127.0.0.1 with packages signed at test time, and an
// installer launcher that records what it would start.
#pragma once

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/updater.h"

namespace ostrel::tray_base::updater::testing {

struct LaunchRecord {
  InstallerCommand command;
  std::string package_bytes;  // the installer file's content at launch time
};

// What a started installer looks like from inside: the launch succeeds or
// fails as told, the exit is counted instead of ending the test.
inline constexpr std::string_view blocked_launch = "start the installer: The operation was canceled by the user.";

class RecordingLauncher : public InstallerLauncher {
 public:
  Result<fs::path> current_executable() override {
    if (!executable) return make_error("no executable path");
    return *executable;
  }
  Status launch(const InstallerCommand& command) override {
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
  void exit_for_installer() override {
    std::lock_guard lock(mutex);
    ++exits;
    if (on_exit) on_exit();
  }
  Status open_package(const fs::path& package) override {
    std::lock_guard lock(mutex);
    opened.push_back(package);
    return make_error(ErrorKind::unavailable, std::string(open_package_unsupported));
  }

  std::mutex mutex;
  std::optional<fs::path> executable = fs::path("/opt/ostrel/ostrel-mail");
  // What the system says when the user declines the elevation prompt.
  Status launch_result = make_error(ErrorKind::cancelled, std::string(blocked_launch));
  std::function<void()> on_launch, on_exit;
  std::vector<LaunchRecord> launches;
  std::vector<fs::path> opened;
  int exits = 0;
};

// A stand-in for the desktop's opener, first on PATH while it lives: a
// script named `name` ("xdg-open" or "gio") that writes its arguments, one
// a line, and a copy of the file it was given, then exits with `status`.
class OpenerStandIn {
 public:
  explicit OpenerStandIn(const std::string& name = "xdg-open", int status = 0, bool keep_path = true)
      : record_(dir_.path / "record"), copy_(dir_.path / "copy") {
    const auto script = dir_.path / "bin" / name;
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + shell_quote(record_.string()) + "\n" +
                           "for last; do :; done\n/bin/cp \"$last\" " + shell_quote(copy_.string()) + "\nexit " +
                           std::to_string(status) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    std::string path = (dir_.path / "bin").string();
    if (keep_path && old_path_) path += ":" + *old_path_;
    setenv("PATH", path.c_str(), 1);
  }
  ~OpenerStandIn() {
    if (old_path_)
      setenv("PATH", old_path_->c_str(), 1);
    else
      unsetenv("PATH");
  }
  // The arguments it was called with; empty when it never ran.
  std::vector<std::string> arguments() const {
    std::vector<std::string> out;
    std::string text = read_file(record_), line;
    for (char c : text) {
      if (c == '\n')
        out.push_back(std::exchange(line, {}));
      else
        line += c;
    }
    return out;
  }
  std::string opened_bytes() const { return read_file(copy_); }

 private:
  TempDir dir_;
  fs::path record_, copy_;
  std::optional<std::string> old_path_;
};

class ReleaseServer {
 public:
  ReleaseServer()
      : cert_(dir_.path / "tls"),
        key_(dir_.path / "key"),
        other_key_(dir_.path / "other-key"),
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
  // `comment`: the trusted comment; empty: minisign's own, which names the file.
  std::string publish_signed(const std::string& name, const std::string& bytes, bool legacy = false,
                             bool with_other_key = false, const std::string& comment = "") {
    publish(name, bytes);
    return base64_encode(minisign_sign(with_other_key ? other_key_ : key_, dir_.path / "www" / name, legacy, comment));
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

  static RunningCopy linux_copy(std::string version = "2.0.7") {
    RunningCopy copy;
    copy.current_version = std::move(version);
    copy.os = "linux";
    copy.arch = "x86_64";
    copy.args = {"--start-minimised"};
    return copy;
  }

  // A real Debian package made by dpkg-deb.
  std::string debian_package(const std::string& version) const {
    const auto root = dir_.path / ("deb-" + version);
    write_file(root / "DEBIAN/control", "Package: ostrel-mail\nVersion: " + version +
                                            "\nArchitecture: amd64\nMaintainer: Tests <tests@example.invalid>\n"
                                            "Description: update test package\n");
    write_file(root / "usr/share/doc/ostrel-mail/README", "test package " + version + "\n");
    const auto out = dir_.path / ("ostrel-mail_" + version + ".deb");
    if (run("dpkg-deb --root-owner-group --build " + shell_quote(root.string()) + " " + shell_quote(out.string())) != 0)
      throw std::runtime_error("dpkg-deb --build failed");
    return read_file(out);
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

}  // namespace ostrel::tray_base::updater::testing
