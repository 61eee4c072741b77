#include <system_error>

#include "durable_file.h"
#include "process_id.h"

namespace ostrel {

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  temp.replace_extension("tmp." + std::to_string(current_process_id()));
  std::error_code ignored;
  if (auto written = write_private_file(temp, bytes, true); !written) {
    // Never leave the bytes behind under a name no one reads or removes.
    std::filesystem::remove(temp, ignored);
    return make_error(written.kind(), "write tmp: " + written.message());
  }
  if (auto renamed = replace_file(temp, path); !renamed) {
    std::filesystem::remove(temp, ignored);
    return make_error(renamed.kind(), "rename: " + renamed.message());
  }
  return {};
}

Result<std::filesystem::path> keep_aside_as_bad(const std::filesystem::path& path) {
  std::filesystem::path kept = path;
  kept += ".bad";
  std::error_code ec;
  std::filesystem::rename(path, kept, ec);
  if (ec) return make_error(ErrorKind::platform, ec.message());
  return kept;
}

}  // namespace ostrel
