// Verifies a 256 MiB package with the updater's verifier and with
// `minisign -V`, side by side, for both signature algorithms, and prints the
// times and their ratio (ours / minisign; below 1 is faster). The machine's
// load shows in the figures: compare runs made together, not across runs.
//
//   updater_verify_bench [size_mib]
#include <sodium.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tray-base/updater/base64.h"
#include "tray-base/updater/minisign.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostrel::tray_base::updater;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool sh(const std::string& command) {
  int rc = std::system(("( " + command + " ) >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

template <class F>
double best_seconds(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!f()) {
      std::fprintf(stderr, "bench: a verification failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const int runs = 3;
  if (sodium_init() < 0) return 1;
  auto dir = fs::temp_directory_path() / ("ostrel-verify-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = dir / "package.bin", pub = dir / "key.pub", sec = dir / "key.sec";

  {
    std::string bytes(mib << 20, '\0');
    unsigned char seed[randombytes_SEEDBYTES] = {42};
    randombytes_buf_deterministic(bytes.data(), bytes.size(), seed);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (!sh("minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() + "'")) {
    std::fprintf(stderr, "bench: minisign -G failed (is minisign installed?)\n");
    return 1;
  }
  const std::string pubkey_b64 = base64_encode(read_file(pub));

  std::printf("package: %zu MiB, best of %d runs\n", mib, runs);
  std::printf("%-10s %14s %14s %16s %8s %10s\n", "algorithm", "minisign -V", "ours (verify)", "ours (read+ver)",
              "ratio", "ratio+read");
  for (bool legacy : {false, true}) {
    auto sig = dir / (legacy ? "legacy.minisig" : "prehashed.minisig");
    if (!sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec.string() + "' -m '" + file.string() +
            "' -x '" + sig.string() + "'"))
      return 1;
    const std::string sig_b64 = base64_encode(read_file(sig));

    double theirs = best_seconds(runs, [&] {
      return sh("minisign -V -q -p '" + pub.string() + "' -m '" + file.string() + "' -x '" + sig.string() + "'");
    });
    // The updater holds the downloaded package in memory; reading it from
    // the file here stands in for the download's buffer, so the comparison
    // with minisign (which reads the file) is like for like.
    double ours_with_read = best_seconds(runs, [&] {
      auto bytes = read_file(file);
      return verify_package_signature(bytes, sig_b64, pubkey_b64).ok();
    });
    const std::string bytes = read_file(file);
    double ours = best_seconds(runs, [&] { return verify_package_signature(bytes, sig_b64, pubkey_b64).ok(); });
    std::printf("%-10s %12.3f s %12.3f s %14.3f s %8.2f %10.2f\n", legacy ? "Ed" : "ED", theirs, ours, ours_with_read,
                ours / theirs, ours_with_read / theirs);
  }
  std::printf(
      "ratio = ours (package in memory, as the updater holds it) / minisign -V; ratio+read adds reading the file\n");
  fs::remove_all(dir);
  return 0;
}
