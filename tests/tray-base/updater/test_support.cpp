#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tray-base/updater/base64.h"

extern char** environ;

namespace ostrel::tray_base::updater::testing {

TempDir::TempDir() {
  std::random_device rd;
  path = fs::temp_directory_path() / ("ostrel-updater-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int run(const std::string& command) {
  int status = std::system(("( " + command + " ) >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string python() { return shell_quote(OSTREL_TEST_PYTHON); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

MinisignKey::MinisignKey(const fs::path& dir) : pub(dir / "key.pub"), sec(dir / "key.sec") {
  fs::create_directories(dir);
  if (run("minisign -G -W -f -p " + shell_quote(pub.string()) + " -s " + shell_quote(sec.string())) != 0)
    throw std::runtime_error("minisign -G failed");
}

std::string MinisignKey::pubkey_base64() const { return base64_encode(read_file(pub)); }

std::string minisign_sign(const MinisignKey& key, const fs::path& file, bool legacy, const std::string& comment) {
  auto sig = file.string() + ".minisig";
  std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(key.sec.string()) + " -m " +
                    shell_quote(file.string()) + " -x " + shell_quote(sig);
  if (!comment.empty()) cmd += " -t " + shell_quote(comment);
  if (run(cmd) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

TestCert::TestCert(const fs::path& dir, const std::string& sans) : cert(dir / "cert.pem"), key(dir / "key.pem") {
  fs::create_directories(dir);
  std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=ostrel-test"
      " -addext " +
      shell_quote("subjectAltName=" + sans) +
      " -addext basicConstraints=critical,CA:TRUE"
      " -keyout " +
      shell_quote(key.string()) + " -out " + shell_quote(cert.string());
  if (run(cmd) != 0) throw std::runtime_error("openssl req failed");
}

HttpsServer::HttpsServer(const fs::path& root, const TestCert& cert, const fs::path& log) : log_(log) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = OSTREL_TEST_SERVER_SCRIPT;
  std::vector<std::string> args = {OSTREL_TEST_PYTHON, script,  "--root",          root.string(), "--cert",
                                   cert.cert.string(), "--key", cert.key.string(), "--log",       log.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, OSTREL_TEST_PYTHON, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " OSTREL_TEST_PYTHON);
  }
  FILE* reader = fdopen(out[0], "r");
  if (!reader || std::fscanf(reader, "%d", &port_) != 1) {
    if (reader) std::fclose(reader);
    throw std::runtime_error("test server did not report its port");
  }
  std::fclose(reader);
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<std::string> HttpsServer::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int refused_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;  // nothing listens on port 0 either
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // nothing listens there now
  return ntohs(addr.sin_port);
}

}  // namespace ostrel::tray_base::updater::testing
