// The ZIP reader on any bytes: directory parsing, every entry's data, and
// the entry-name check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tray-base/updater/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::tray_base::updater;
  std::string_view archive(reinterpret_cast<const char*>(data), size);
  auto reader = ZipReader::open(archive);
  if (!reader) return 0;
  int budget = 16;
  for (const auto& entry : reader->entries()) {
    if (--budget < 0) break;
    if (auto rel = safe_relative_path(entry.name)) {
      for (const auto& part : *rel)
        if (part == "..") __builtin_trap();  // never leaves the folder
    }
    std::uint64_t produced = 0;
    (void)reader->read(entry, [&](std::string_view chunk) -> ostrel::Status {
      produced += chunk.size();
      if (produced > (8u << 20)) return ostrel::make_error("enough");
      return {};
    });
  }
  return 0;
}
