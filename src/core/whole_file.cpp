#include "whole_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace ostrel {

Result<std::string> read_whole_file(const std::filesystem::path& path) { return read_whole_file(path, UINTMAX_MAX); }

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  auto failed = [&path] {
    return make_error(ErrorKind::platform,
                      "read " + path.filename().string() + ": " + std::generic_category().message(errno));
  };
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed();
  // read() rather than rdbuf(): only read() reports a failing read (a folder, EIO).
  std::string text;
  char chunk[1 << 16];
  while (in) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_bytes)
      return make_error(ErrorKind::invalid_input,
                        path.filename().string() + " is larger than " + std::to_string(max_bytes) + " bytes");
  }
  if (in.bad()) return failed();
  return text;
}

}  // namespace ostrel
