#include "win32.badge_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "win32.strings.h"

namespace ostrel::platform::win32 {
namespace {

// Straight (not premultiplied) BGRA, as icons take it.
struct Pixel {
  double b = 0, g = 0, r = 0, a = 0;
};

// The badge's red, as on the other desktops.
constexpr Pixel badge_red{0.14, 0.11, 0.85, 1.0};
constexpr Pixel text_white{1.0, 1.0, 1.0, 1.0};

// Paints `over` with `coverage` onto `under`.
void blend(Pixel& under, const Pixel& over, double coverage) {
  double a = over.a * coverage;
  double out_a = a + under.a * (1 - a);
  if (out_a <= 0) {
    under = {};
    return;
  }
  auto mix = [&](double top, double bottom) { return (top * a + bottom * under.a * (1 - a)) / out_a; };
  under = {mix(over.b, under.b), mix(over.g, under.g), mix(over.r, under.r), out_a};
}

// How much of the pixel at (px, py) the pill covers: 4 x 4 samples.
double pill_coverage(const BadgeLayout& l, int px, int py) {
  const double radius = l.height / 2;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
      if (x < l.x || x > l.x + l.width || y < l.y || y > l.y + l.height) continue;
      // The nearest point of the pill's middle line: inside within the radius.
      double cx = std::clamp(x, l.x + radius, l.x + l.width - radius);
      double cy = l.y + radius;
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) ++inside;
    }
  }
  return inside / 16.0;
}

// The format of a 32-bit top-down bitmap of size x size.
BITMAPINFO top_down_32bit(int size) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// 32-bit top-down DIB section of size x size; `bits` its pixels.
HBITMAP make_dib(HDC dc, int size, std::uint32_t** bits) {
  BITMAPINFO info = top_down_32bit(size);
  void* raw = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
  *bits = static_cast<std::uint32_t*>(raw);
  return bitmap;
}

Pixel unpack(std::uint32_t v) {
  return {(v & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, ((v >> 16) & 0xff) / 255.0, (v >> 24) / 255.0};
}

std::uint32_t pack(const Pixel& p) {
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return byte(p.b) | byte(p.g) << 8 | byte(p.r) << 16 | byte(p.a) << 24;
}

// The base icon's own pixels at size x size (its colour bitmap read as it
// is, so that its alpha stays straight); transparent when it has none.
std::vector<Pixel> base_pixels(HDC dc, HICON base, int size) {
  std::vector<Pixel> out(static_cast<std::size_t>(size) * size);
  if (!base) return out;
  ICONINFO info{};
  if (!GetIconInfo(base, &info)) return out;
  BITMAP bm{};
  bool fits = info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm) && bm.bmWidth == size && bm.bmHeight == size;
  std::vector<std::uint32_t> raw(out.size());
  if (fits) {
    BITMAPINFO request = top_down_32bit(size);
    fits = GetDIBits(dc, info.hbmColor, 0, size, raw.data(), &request, DIB_RGB_COLORS) == size;
  }
  if (fits) {
    bool any_alpha = std::any_of(raw.begin(), raw.end(), [](std::uint32_t v) { return (v >> 24) != 0; });
    for (std::size_t i = 0; i < raw.size(); ++i) {
      out[i] = unpack(raw[i]);
      if (!any_alpha) out[i].a = 1;  // an icon without alpha: its mask is not read, it is shown whole
    }
  } else {
    // Another size: the system scales it; colours at soft edges come out premultiplied.
    std::uint32_t* bits = nullptr;
    HBITMAP scratch = make_dib(dc, size, &bits);
    if (scratch) {
      HGDIOBJ old = SelectObject(dc, scratch);
      DrawIconEx(dc, 0, 0, base, size, size, 0, nullptr, DI_NORMAL);
      GdiFlush();
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = unpack(bits[i]);
      SelectObject(dc, old);
      DeleteObject(scratch);
    }
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

// The text's coverage per pixel: drawn white on black with grey smoothing
// (not ClearType, whose colour fringes would show on the red).
std::vector<double> text_coverage(HDC dc, int size, const std::string& text, const BadgeLayout& layout) {
  std::vector<double> out(static_cast<std::size_t>(size) * size, 0.0);
  std::uint32_t* bits = nullptr;
  HBITMAP canvas = make_dib(dc, size, &bits);
  if (!canvas) return out;
  HGDIOBJ old_bitmap = SelectObject(dc, canvas);
  HFONT font = CreateFontW(-std::max(1, static_cast<int>(std::lround(layout.font_px))), 0, 0, 0, FW_BOLD, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                           DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
  HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT box{static_cast<LONG>(std::floor(layout.x)), static_cast<LONG>(std::floor(layout.y)),
           static_cast<LONG>(std::ceil(layout.x + layout.width)),
           static_cast<LONG>(std::ceil(layout.y + layout.height))};
  auto wide = widen(text);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  GdiFlush();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ((bits[i] >> 8) & 0xff) / 255.0;
  if (old_font) SelectObject(dc, old_font);
  if (font) DeleteObject(font);
  SelectObject(dc, old_bitmap);
  DeleteObject(canvas);
  return out;
}

}  // namespace

HICON draw_badge_icon(HICON base, int size, const std::string& text, const BadgeLayout& layout) {
  if (size <= 0) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  auto pixels = base_pixels(dc, base, size);
  if (!text.empty() && layout.width > 0) {
    auto glyphs = text_coverage(dc, size, text, layout);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        double pill = pill_coverage(layout, x, y);
        if (pill <= 0) continue;
        auto i = static_cast<std::size_t>(y) * size + x;
        blend(pixels[i], badge_red, pill);
        blend(pixels[i], text_white, std::min(pill, glyphs[i]));
      }
    }
  }
  std::uint32_t* bits = nullptr;
  HBITMAP color = make_dib(dc, size, &bits);
  // All zero: the alpha channel alone decides what shows.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
  HICON icon = nullptr;
  if (color && mask) {
    for (std::size_t i = 0; i < pixels.size(); ++i) bits[i] = pack(pixels[i]);
    GdiFlush();
    ICONINFO info{TRUE, 0, 0, mask, color};
    icon = CreateIconIndirect(&info);
  }
  if (color) DeleteObject(color);
  if (mask) DeleteObject(mask);
  DeleteDC(dc);
  return icon;
}

}  // namespace ostrel::platform::win32
