// Peak memory of downloading and verifying a package, printed against the
// package's size. Each download runs in a child process of its own (this
// program again), whose peak resident size the kernel reports at its end.
// Two ways of serving the same package, side by side in one run: with its
// Content-Length (the package's memory is reserved once) and in chunked
// encoding without a length (the buffer can only grow by doubling), plus
// `minisign -V` on the same file as a reference.
//
//   updater_download_bench [size_mib]
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/minisign.h"
#include "tray-base/updater/updater.h"
#include "tray-base/updater/url_reference.h"

extern char** environ;

using namespace ostrel::tray_base::updater;
using namespace ostrel::tray_base::updater::testing;

namespace {

// Runs argv to its end; returns its peak resident size in KiB, or -1.
long peak_kib_of(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// The child: one download and its verification, as the updater does them.
int child(const std::string& url, const std::string& signature_b64, const std::string& pubkey_b64,
          const std::string& cert) {
  UpdaterSettings settings;
  settings.endpoints = {url};
  settings.pubkey = pubkey_b64;
  auto made =
      Updater::create(settings, this_running_copy({}), make_curl_http_client(cert), make_default_installer_launcher());
  if (!made) return std::fprintf(stderr, "bench: %s\n", made.message().c_str()), 1;
  Release release;
  release.version = "9.0.0";
  release.download_url = url;
  release.signature = signature_b64;
  auto bytes = (*made)->download(release, nullptr, nullptr);
  if (!bytes) return std::fprintf(stderr, "bench: %s\n", bytes.message().c_str()), 1;
  auto verified = verify_package_signature(*bytes, signature_b64, pubkey_b64, url_file_name(url));
  if (!verified) return std::fprintf(stderr, "bench: %s\n", verified.message().c_str()), 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "child") return child(argv[2], argv[3], argv[4], argv[5]);
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (sodium_init() < 0) return 1;
  try {
    TempDir dir;
    const auto package = dir.path / "www" / "package.bin";
    {
      fs::create_directories(package.parent_path());
      std::ofstream out(package, std::ios::binary);
      std::string block(1 << 20, '\0');
      unsigned char seed[randombytes_SEEDBYTES] = {42};
      for (std::size_t i = 0; i < mib; ++i) {
        seed[1] = static_cast<unsigned char>(i);
        seed[2] = static_cast<unsigned char>(i >> 8);
        randombytes_buf_deterministic(block.data(), block.size(), seed);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    MinisignKey key(dir.path / "key");
    const std::string signature = base64_encode(minisign_sign(key, package, false));
    TestCert cert(dir.path / "tls");
    HttpsServer server(dir.path / "www", cert, dir.path / "requests.log");
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    const double size_mib = static_cast<double>(mib);
    std::printf("package: %zu MiB, prehashed signature; peak resident size of a process doing only this\n", mib);
    std::printf("%-44s %12s %10s\n", "", "peak (MiB)", "/ package");
    auto row = [&](const char* name, long kib) {
      if (kib < 0) {
        std::printf("%-44s %12s\n", name, "failed");
        return;
      }
      double peak = static_cast<double>(kib) / 1024.0;
      std::printf("%-44s %12.1f %10.2f\n", name, peak, peak / size_mib);
    };
    row("download + verify, with Content-Length",
        peak_kib_of({self, "child", server.url("package.bin"), signature, key.pubkey_base64(), cert.cert.string()}));
    row("download + verify, chunked (no length)", peak_kib_of({self, "child", server.url("chunked/package.bin"),
                                                               signature, key.pubkey_base64(), cert.cert.string()}));
    row("minisign -V on the file (reference)", peak_kib_of({"minisign", "-V", "-q", "-p", key.pub.string(), "-m",
                                                            package.string(), "-x", package.string() + ".minisig"}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
