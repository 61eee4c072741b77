#include "program_path.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace ostrel {

Result<std::filesystem::path> current_executable() {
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
}

}  // namespace ostrel
