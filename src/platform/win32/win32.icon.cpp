#include "win32.icon.h"

#include <cstdint>
#include <cstring>
#include <cstdlib>

namespace ostrel::platform::win32 {

namespace {
std::uint32_t read_u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t read_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace

HICON icon_from_ico(std::string_view ico, int size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(ico.data());
  if (ico.size() < 6 || read_u16(bytes) != 0 || read_u16(bytes + 2) != 1) return nullptr;
  std::size_t count = read_u16(bytes + 4);
  if (ico.size() < 6 + count * 16) return nullptr;

  // The smallest image not smaller than wanted, else the largest one.
  const unsigned char* best = nullptr;
  int best_width = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* entry = bytes + 6 + i * 16;
    int width = entry[0] ? entry[0] : 256;
    std::uint64_t offset = read_u32(entry + 12), length = read_u32(entry + 8);
    if (length == 0 || offset + length > ico.size()) continue;
    bool better = !best || (best_width < size ? width > best_width : (width >= size && width < best_width));
    if (better) {
      best = entry;
      best_width = width;
    }
  }
  if (!best) return nullptr;
  auto* image = const_cast<unsigned char*>(bytes + read_u32(best + 12));
  return CreateIconFromResourceEx(image, read_u32(best + 8), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

HICON load_app_icon(std::string_view ico, int size) {
  if (HICON icon = icon_from_ico(ico, size)) return icon;
  // Resource 1 is the program icon of src/app/win32/app.rc.
  if (auto* own = static_cast<HICON>(
          LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)))
    return own;
  return CopyIcon(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
}

}  // namespace ostrel::platform::win32
