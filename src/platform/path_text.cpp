#include "path_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel {

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  // Without WC_ERR_INVALID_CHARS a lone surrogate is replaced, not refused.
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
#else
  return path.native();
#endif
}

}  // namespace ostrel
