#include "program_path.h"

#include <system_error>

namespace ostrel {

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ErrorKind::platform, "current executable: " + ec.message());
  return path;
}

}  // namespace ostrel
