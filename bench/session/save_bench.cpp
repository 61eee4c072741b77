// The cost of one save of the cookie file with 300 cookies: serialising,
// writing through a flushed temporary file and the rename, plain and sealed
// with the same authenticated cipher and key handling as the Linux backend
// once its key is known. Prints the median of each and their ratio
// (sealed / plain). The disk and the machine's load show in the figures:
// compare runs made together, not across runs.
//
//   session_save_bench [runs]
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ostrel-base/cookie_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ostrel;
using namespace ostrel::base;

namespace {

std::vector<StoredCookie> three_hundred_cookies() {
  std::vector<StoredCookie> records;
  for (int i = 0; i < 300; ++i) {
    std::string name = "cookie-" + std::to_string(i);
    std::string value(120, static_cast<char>('a' + i % 26));
    records.push_back(
        {"https://mail.example/", name, value, ".mail.example", "/", true, i % 2 == 0, 1800000000 + i, "lax"});
  }
  return records;
}

DataProtection secretbox(const std::string& key) {
  DataProtection p;
  p.protect = [key](std::string_view plain) -> Result<std::string> {
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, reinterpret_cast<const unsigned char*>(key.data()));
    std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), out, box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return "OSTREL-SEALED-1:" + text;
  };
  return p;
}

double median_ms(int runs, const fs::path& path, const std::vector<StoredCookie>& records,
                 const DataProtection& protection) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto written = write_saved_cookies(path, records, protection);
    auto end = Clock::now();
    if (!written) {
      std::fprintf(stderr, "save failed: %s\n", written.message().c_str());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  if (sodium_init() < 0) return 1;
  const auto dir = fs::temp_directory_path() / ("ostrel-save-bench-" + std::to_string(randombytes_random()));
  fs::create_directories(dir);
  const auto path = dir / "cookies.json";
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  const auto records = three_hundred_cookies();

  // Alternated in rounds so both meet the same load.
  double plain = 0, sealed = 0;
  for (int round = 0; round < 3; ++round) {
    plain += median_ms(runs, path, records, plain_protection());
    sealed += median_ms(runs, path, records, secretbox(key));
  }
  plain /= 3;
  sealed /= 3;
  std::printf("one save of 300 cookies (%zu bytes of JSON), median of %d, 3 rounds\n", cookies_to_text(records).size(),
              runs);
  std::printf("  plain : %8.3f ms\n", plain);
  std::printf("  sealed: %8.3f ms\n", sealed);
  std::printf("  ratio sealed / plain: %.2f\n", sealed / plain);
  fs::remove_all(dir);
  return 0;
}
