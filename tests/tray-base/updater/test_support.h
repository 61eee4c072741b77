// Real peers for the updater tests: temporary folders, the minisign
// program, archives, and a local HTTPS release server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::tray_base::updater::testing {

namespace fs = std::filesystem;

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path path;
};

// Runs a shell command; returns its exit status. Output goes to the log.
int run(const std::string& command);
// The python interpreter the tests run, quoted for a shell.
std::string python();
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);
std::string shell_quote(const std::string& text);

// A minisign key pair made by the real program, without a password.
struct MinisignKey {
  explicit MinisignKey(const fs::path& dir);
  fs::path pub, sec;
  std::string pubkey_base64() const;  // the whole key file, as the build setting holds it
};

// Signs with the real program; returns the signature file's text.
std::string minisign_sign(const MinisignKey& key, const fs::path& file, bool legacy,
                          const std::string& trusted_comment = "");

// Self-signed certificate for 127.0.0.1 and localhost (or `name` only).
struct TestCert {
  TestCert(const fs::path& dir, const std::string& subject_alt_names = "IP:127.0.0.1,DNS:localhost");
  fs::path cert, key;
};

// https_server.py serving `root`.
class HttpsServer {
 public:
  HttpsServer(const fs::path& root, const TestCert& cert, const fs::path& log);
  ~HttpsServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;  // path without leading '/'
  std::vector<std::string> log_lines() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  fs::path log_;
};

// A 127.0.0.1 port with nothing listening on it.
int refused_port();

}  // namespace ostrel::tray_base::updater::testing
