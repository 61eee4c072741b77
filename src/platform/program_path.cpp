#include "program_path.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel::platform {

Result<std::filesystem::path> current_executable() {
#ifdef _WIN32
  // The path may be longer than MAX_PATH; grow until it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      return make_error(ErrorKind::platform,
                        "current executable: " + std::system_category().message(static_cast<int>(GetLastError())));
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
#else
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ErrorKind::platform, "current executable: " + ec.message());
  return path;
#endif
}

}  // namespace ostrel::platform
