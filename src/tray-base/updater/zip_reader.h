// A small ZIP reader over zlib: stored and deflate entries, data
// descriptors, ZIP64 sizes and offsets, data prepended to the archive.
// Hand-written because the Windows cross build has zlib and nothing else
// for archives; both platforms use this one reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::tray_base::updater {

struct ZipEntry {
  std::string name;  // as stored; '/' or '\' separated
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // already corrected for prepended data
  std::uint64_t data_offset = 0;          // where the entry's stored bytes begin
  bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class ZipReader {
 public:
  // Reads the central directory and every local header. Refuses entries
  // that overlap one another or the central directory (the trick behind
  // archives that expand to far more than they hold). The archive bytes must
  // outlive the reader.
  static Result<ZipReader> open(std::string_view archive);

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Streams the entry's uncompressed bytes to `sink` in chunks; checks the
  // stored size and CRC-32 at the end. A sink error stops the read.
  Status read(const ZipEntry& entry, const std::function<Status(std::string_view)>& sink) const;

 private:
  std::string_view archive_;
  std::vector<ZipEntry> entries_;
};

// The entry's path below the extraction folder, or an error when the name
// could leave it ("..", an absolute path, a drive letter or a stream name)
// or names something other than a plain file on Windows: a device (CON,
// NUL, COM1, LPT1, ... with or without an extension) or a part ending in a
// dot or a blank, which Windows silently drops.
Result<std::filesystem::path> safe_relative_path(std::string_view entry_name);

struct ZipExtractLimits {
  std::uint64_t max_total_bytes = 4ull << 30;  // all entries, uncompressed
  std::size_t max_entries = 65536;
};

// Extracts every entry into `dir` (which must exist) in central-directory
// order and returns the written files in that order. Refuses the whole
// archive when any entry name is unsafe, before writing anything.
Result<std::vector<std::filesystem::path>> extract_zip(std::string_view archive, const std::filesystem::path& dir,
                                                       const ZipExtractLimits& limits = {});

}  // namespace ostrel::tray_base::updater
