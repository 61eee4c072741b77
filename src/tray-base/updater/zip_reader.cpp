#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "core/utf8.h"

namespace ostrel::tray_base::updater {
namespace {

constexpr std::uint32_t local_sig = 0x04034b50;
constexpr std::uint32_t central_sig = 0x02014b50;
constexpr std::uint32_t end_sig = 0x06054b50;
constexpr std::uint32_t zip64_end_sig = 0x06064b50;
constexpr std::uint32_t zip64_locator_sig = 0x07064b50;
constexpr std::size_t end_size = 22, zip64_locator_size = 20, zip64_end_size = 56;
constexpr std::size_t central_size = 46, local_size = 30;

Error corrupt(const std::string& what) { return make_error(ErrorKind::invalid_input, "invalid zip archive: " + what); }

// Little-endian reads with bounds checked by the caller.
std::uint64_t le(std::string_view data, std::size_t pos, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(data[pos + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t le16(std::string_view d, std::size_t p) { return static_cast<std::uint16_t>(le(d, p, 2)); }
std::uint32_t le32(std::string_view d, std::size_t p) { return static_cast<std::uint32_t>(le(d, p, 4)); }
std::uint64_t le64(std::string_view d, std::size_t p) { return le(d, p, 8); }

bool fits(std::string_view data, std::uint64_t pos, std::uint64_t len) {
  return pos <= data.size() && len <= data.size() - pos;
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // as recorded
  std::uint64_t end = 0;     // where the directory actually ends in the bytes
};

Result<std::size_t> find_end_record(std::string_view data) {
  if (data.size() < end_size) return corrupt("too short");
  std::size_t lowest = data.size() > end_size + 0xFFFF ? data.size() - end_size - 0xFFFF : 0;
  for (std::size_t pos = data.size() - end_size + 1; pos-- > lowest;) {
    if (le32(data, pos) == end_sig && pos + end_size + le16(data, pos + 20) <= data.size()) return pos;
  }
  return corrupt("end of central directory not found");
}

Result<Directory> read_directory_location(std::string_view data) {
  auto end_pos = find_end_record(data);
  if (!end_pos) return end_pos.error();
  std::size_t e = *end_pos;
  if (le16(data, e + 4) != 0 || le16(data, e + 6) != 0) return corrupt("multi-disk archives are not supported");
  Directory dir{le16(data, e + 10), le32(data, e + 12), le32(data, e + 16), e};

  if (e >= zip64_locator_size && le32(data, e - zip64_locator_size) == zip64_locator_sig) {
    std::size_t loc = e - zip64_locator_size;
    std::uint64_t record = le64(data, loc + 8);
    // With data prepended, the recorded offset is off; the record normally
    // sits right before its locator.
    if (!fits(data, record, zip64_end_size) || le32(data, record) != zip64_end_sig) {
      if (loc < zip64_end_size) return corrupt("zip64 end record not found");
      record = loc - zip64_end_size;
      if (le32(data, record) != zip64_end_sig) return corrupt("zip64 end record not found");
    }
    if (le32(data, record + 16) != 0 || le32(data, record + 20) != 0)
      return corrupt("multi-disk archives are not supported");
    dir = Directory{le64(data, record + 32), le64(data, record + 40), le64(data, record + 48), record};
  }
  if (dir.size > dir.end) return corrupt("central directory larger than the archive");
  return dir;
}

// Fills the sizes and offset that the fixed fields mark as 0xFFFFFFFF.
Status apply_zip64_extra(std::string_view extra, ZipEntry& entry, bool usize64, bool csize64, bool offset64) {
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    std::uint16_t id = le16(extra, pos), len = le16(extra, pos + 2);
    if (pos + 4 + len > extra.size()) break;
    if (id == 0x0001) {
      std::string_view field = extra.substr(pos + 4, len);
      std::size_t at = 0;
      auto take = [&](std::uint64_t& out) {
        if (at + 8 > field.size()) return false;
        out = le64(field, at);
        at += 8;
        return true;
      };
      if ((usize64 && !take(entry.uncompressed_size)) || (csize64 && !take(entry.compressed_size)) ||
          (offset64 && !take(entry.local_header_offset)))
        return corrupt("short zip64 extra field");
      return {};
    }
    pos += 4 + len;
  }
  if (usize64 || csize64 || offset64) return corrupt("missing zip64 extra field");
  return {};
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device instead of a file for these names, whatever the
// extension: the part before the first dot, trailing blanks ignored.
bool is_windows_device_name(std::string_view part) {
  auto stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += ascii_upper(c);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return true;
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
  std::string_view digit = std::string_view(upper).substr(3);
  // "0" to "9" and the superscripts one, two and three (UTF-8).
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

}  // namespace

Result<ZipReader> ZipReader::open(std::string_view archive) {
  auto dir = read_directory_location(archive);
  if (!dir) return dir.error();
  // Data before the archive (a stub or a span marker) shifts every offset.
  std::uint64_t actual_start = dir->end - dir->size;
  if (actual_start < dir->offset) return corrupt("central directory offset out of range");
  std::uint64_t shift = actual_start - dir->offset;
  if (dir->entries > dir->size / central_size) return corrupt("entry count does not fit the central directory");

  ZipReader reader;
  reader.archive_ = archive;
  reader.entries_.reserve(static_cast<std::size_t>(dir->entries));
  std::uint64_t pos = actual_start;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    if (!fits(archive, pos, central_size) || le32(archive, pos) != central_sig)
      return corrupt("bad central directory entry");
    std::size_t p = static_cast<std::size_t>(pos);
    std::uint16_t name_len = le16(archive, p + 28), extra_len = le16(archive, p + 30),
                  comment_len = le16(archive, p + 32);
    if (!fits(archive, pos + central_size, std::uint64_t{name_len} + extra_len + comment_len) ||
        pos + central_size + name_len + extra_len + comment_len > dir->end)
      return corrupt("central directory entry out of range");
    ZipEntry entry;
    entry.flags = le16(archive, p + 8);
    entry.method = le16(archive, p + 10);
    entry.crc32 = le32(archive, p + 16);
    entry.compressed_size = le32(archive, p + 20);
    entry.uncompressed_size = le32(archive, p + 24);
    entry.local_header_offset = le32(archive, p + 42);
    entry.name = std::string(archive.substr(p + central_size, name_len));
    auto extra = archive.substr(p + central_size + name_len, extra_len);
    constexpr std::uint32_t max32 = 0xFFFFFFFF;
    if (auto st = apply_zip64_extra(extra, entry, entry.uncompressed_size == max32, entry.compressed_size == max32,
                                    entry.local_header_offset == max32);
        !st)
      return st.error();
    if (entry.local_header_offset > std::numeric_limits<std::uint64_t>::max() - shift)
      return corrupt("local header offset out of range");
    entry.local_header_offset += shift;
    std::uint64_t lh = entry.local_header_offset;
    if (!fits(archive, lh, local_size) || le32(archive, static_cast<std::size_t>(lh)) != local_sig)
      return corrupt("bad local header for " + entry.name);
    std::size_t l = static_cast<std::size_t>(lh);
    entry.data_offset = lh + local_size + le16(archive, l + 26) + le16(archive, l + 28);
    if (!fits(archive, entry.data_offset, entry.compressed_size))
      return corrupt("entry data out of range: " + entry.name);
    reader.entries_.push_back(std::move(entry));
    pos += central_size + name_len + extra_len + comment_len;
  }

  // Each entry's header and data own their bytes, all before the directory.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [start, end)
  for (const auto& e : reader.entries_) spans.emplace_back(e.local_header_offset, e.data_offset + e.compressed_size);
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0 && spans[i].first < spans[i - 1].second) return corrupt("entries overlap");
    if (spans[i].second > actual_start) return corrupt("entry overlaps the central directory");
  }
  return reader;
}

Status ZipReader::read(const ZipEntry& entry, const std::function<Status(std::string_view)>& sink) const {
  if (entry.flags & 0x1)
    return make_error(ErrorKind::invalid_input, "encrypted zip entries are not supported: " + entry.name);
  // Sizes come from the central directory: with a data descriptor the local
  // header holds zeros.
  if (!fits(archive_, entry.data_offset, entry.compressed_size))
    return corrupt("entry data out of range: " + entry.name);
  std::string_view data =
      archive_.substr(static_cast<std::size_t>(entry.data_offset), static_cast<std::size_t>(entry.compressed_size));

  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t produced = 0;
  auto emit = [&](std::string_view chunk) -> Status {
    produced += chunk.size();
    if (produced > entry.uncompressed_size) return corrupt("entry larger than recorded: " + entry.name);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    return sink(chunk);
  };

  constexpr std::size_t chunk_bytes = 1 << 16;
  if (entry.method == 0) {
    for (std::size_t at = 0; at < data.size(); at += chunk_bytes)
      if (auto st = emit(data.substr(at, chunk_bytes)); !st) return st;
  } else if (entry.method == 8) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return make_error(ErrorKind::platform, "zlib: inflateInit2 failed");
    std::string out(chunk_bytes, '\0');
    std::size_t fed = 0;
    int rc = Z_OK;
    Status status;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0 && fed < data.size()) {
        auto take = std::min<std::size_t>(data.size() - fed, std::numeric_limits<uInt>::max() / 2);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
        z.avail_in = static_cast<uInt>(take);
        fed += take;
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        status = corrupt("deflate data error in " + entry.name + (z.msg ? std::string(": ") + z.msg : ""));
        break;
      }
      std::size_t have = out.size() - z.avail_out;
      if (have) {
        if (status = emit(std::string_view(out.data(), have)); !status) break;
      } else if (rc == Z_OK && z.avail_in == 0 && fed == data.size()) {
        status = corrupt("truncated deflate data in " + entry.name);
        break;
      }
    }
    inflateEnd(&z);
    if (!status) return status;
  } else {
    return make_error(ErrorKind::invalid_input,
                      "unsupported zip compression method " + std::to_string(entry.method) + ": " + entry.name);
  }
  if (produced != entry.uncompressed_size) return corrupt("entry shorter than recorded: " + entry.name);
  if (crc != entry.crc32) return corrupt("checksum mismatch in " + entry.name);
  return {};
}

Result<std::filesystem::path> safe_relative_path(std::string_view name) {
  auto refuse = [&] {
    return make_error(ErrorKind::invalid_input, "unsafe path in zip archive: " + std::string(name));
  };
  if (name.empty() || name.front() == '/' || name.front() == '\\') return refuse();
  // ':' covers drive letters ("C:") and alternate data streams.
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return refuse();
  if (!is_valid_utf8(name))
    return make_error(ErrorKind::invalid_input, "unsupported file name encoding in zip archive");
  std::filesystem::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return refuse();
    if (!part.empty() && part != ".") {
      if (part.back() == '.' || part.back() == ' ' || is_windows_device_name(part)) return refuse();
      std::u8string utf8(part.begin(), part.end());
      out /= std::filesystem::path(utf8);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (out.empty()) return refuse();
  return out;
}

Result<std::vector<std::filesystem::path>> extract_zip(std::string_view archive, const std::filesystem::path& dir,
                                                       const ZipExtractLimits& limits) {
  auto reader = ZipReader::open(archive);
  if (!reader) return reader.error();
  const auto& entries = reader->entries();
  if (entries.size() > limits.max_entries)
    return make_error(ErrorKind::invalid_input, "zip archive has too many entries");

  // Every name and the total size are checked before anything is written.
  std::vector<std::filesystem::path> targets;
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    auto rel = safe_relative_path(entry.name);
    if (!rel) return rel.error();
    targets.push_back(dir / *rel);
    total += entry.uncompressed_size;
    if (entry.uncompressed_size > limits.max_total_bytes || total > limits.max_total_bytes)
      return make_error(ErrorKind::invalid_input, "zip archive expands beyond the allowed size");
  }

  std::vector<std::filesystem::path> written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::error_code ec;
    if (entries[i].is_directory()) {
      std::filesystem::create_directories(targets[i], ec);
      if (ec) return make_error(ErrorKind::platform, "create directory " + targets[i].string() + ": " + ec.message());
      continue;
    }
    std::filesystem::create_directories(targets[i].parent_path(), ec);
    if (ec)
      return make_error(ErrorKind::platform,
                        "create directory " + targets[i].parent_path().string() + ": " + ec.message());
    std::ofstream out(targets[i], std::ios::binary | std::ios::trunc);
    if (!out)
      return make_error(ErrorKind::platform, "create file " + targets[i].string() + ": cannot open for writing");
    auto status = reader->read(entries[i], [&](std::string_view chunk) -> Status {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!out) return make_error(ErrorKind::platform, "write " + targets[i].string() + ": write failed");
      return {};
    });
    out.close();
    if (!status) return status.error();
    if (!out) return make_error(ErrorKind::platform, "write " + targets[i].string() + ": close failed");
    written.push_back(targets[i]);
  }
  return written;
}

}  // namespace ostrel::tray_base::updater
