// The Windows pieces of the unread count and the shortcut keys, through real
// user32/gdi32/shell32 calls: the tray icon's badge and tooltip, the badge
// icons as drawn, and virtual keys as the shortcuts read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ostrel-base/shortcuts.h"
#include "platform/badge.h"
#include "platform/find_bar.h"
#include "win32.badge_icon.h"
#include "win32.keys.h"
#include "win32.tray.h"

namespace ostrel::win32_test {
namespace {

using platform::win32::draw_badge_icon;

struct Pixels {
  int size = 0;
  std::vector<std::uint32_t> bgra;
  std::uint32_t at(int x, int y) const { return bgra[static_cast<std::size_t>(y) * size + x]; }
};

Pixels read_icon(HICON icon) {
  Pixels out;
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return out;
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  out.size = bm.bmWidth;
  out.bgra.resize(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = bm.bmWidth;
  request.bmiHeader.biHeight = -bm.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, out.bgra.data(), &request, DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return out;
}

bool is_red(std::uint32_t p) {
  return (p >> 24) > 200 && ((p >> 16) & 0xff) > 180 && ((p >> 8) & 0xff) < 80 && (p & 0xff) < 80;
}
bool is_white(std::uint32_t p) {
  return (p >> 24) > 200 && ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200;
}

// Share of red and whether any white lies inside the rectangle of a layout.
struct BadgeSeen {
  double red = 0;
  bool white = false;
};
BadgeSeen look_at(const Pixels& p, const platform::BadgeLayout& l) {
  BadgeSeen seen;
  int total = 0, red = 0;
  for (int y = static_cast<int>(l.y); y < static_cast<int>(l.y + l.height) && y < p.size; ++y) {
    for (int x = static_cast<int>(l.x); x < static_cast<int>(l.x + l.width) && x < p.size; ++x) {
      ++total;
      if (is_red(p.at(x, y))) ++red;
      if (is_white(p.at(x, y))) seen.white = true;
    }
  }
  seen.red = total ? static_cast<double>(red) / total : 0;
  return seen;
}

// A plain blue square icon as the base.
HICON blue_icon(int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0xff2050c0);
  HBITMAP color = CreateBitmap(size, size, 1, 32, pixels.data());
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

TEST(BadgeIcon, DrawnIntoTheCornerWithItsNumberAndTheRestUntouched) {
  for (int size : {16, 32}) {
    HICON base = blue_icon(size);
    for (std::string text : {"3", "42", "99+"}) {
      auto layout = platform::badge_layout(size, text);
      HICON badged = draw_badge_icon(base, size, text, layout);
      ASSERT_NE(badged, nullptr) << size << " " << text;
      auto pixels = read_icon(badged);
      ASSERT_EQ(pixels.size, size);
      auto seen = look_at(pixels, layout);
      EXPECT_GT(seen.red, 0.4) << size << " " << text;
      EXPECT_TRUE(seen.white) << "no number drawn: " << size << " " << text;
      EXPECT_EQ(pixels.at(0, 0), 0xff2050c0u) << "the icon outside the badge changed";
      DestroyIcon(badged);
    }
    DestroyIcon(base);
  }
}

TEST(BadgeIcon, OverlayIsTheBadgeAloneOnTransparency) {
  auto layout = platform::overlay_badge_layout(16, "7");
  HICON overlay = draw_badge_icon(nullptr, 16, "7", layout);
  ASSERT_NE(overlay, nullptr);
  auto pixels = read_icon(overlay);
  auto seen = look_at(pixels, layout);
  EXPECT_GT(seen.red, 0.5);
  EXPECT_TRUE(seen.white);
  EXPECT_EQ(pixels.at(0, 0) >> 24, 0u) << "the corner outside the round badge is not transparent";
  DestroyIcon(overlay);
}

TEST(TrayBadge, IconAndTooltipShowTheCountAndAreClearedAtZero) {
  platform::TrayOptions options;
  options.id = "badge-test";
  options.tooltip = "Ostrel Mail";
  auto tray = platform::win32::Win32Tray::create(options);
  ASSERT_TRUE(tray) << tray.message();
  const int size = GetSystemMetrics(SM_CXSMICON);
  auto corner = platform::badge_layout(size, "12");
  EXPECT_LT(look_at(read_icon((*tray)->icon()), corner).red, 0.1);

  ASSERT_TRUE((*tray)->set_badge("12", "12 unread"));
  EXPECT_EQ((*tray)->tooltip(), L"Ostrel Mail\n12 unread");
  auto seen = look_at(read_icon((*tray)->icon()), corner);
  EXPECT_GT(seen.red, 0.4);
  EXPECT_TRUE(seen.white);

  ASSERT_TRUE((*tray)->set_badge("", ""));
  EXPECT_EQ((*tray)->tooltip(), L"Ostrel Mail");
  EXPECT_LT(look_at(read_icon((*tray)->icon()), corner).red, 0.1);

  // While hidden the badge is kept, and shown with the icon again.
  ASSERT_TRUE((*tray)->set_visible(false));
  ASSERT_TRUE((*tray)->set_badge("5", "5 unread"));
  ASSERT_TRUE((*tray)->set_visible(true));
  EXPECT_EQ((*tray)->tooltip(), L"Ostrel Mail\n5 unread");
}

TEST(ShortcutKeys, VirtualKeysAsTheShortcutsReadThem) {
  using base::Shortcut;
  struct Case {
    UINT vk;
    bool ctrl, shift, alt;
    std::optional<Shortcut> want;
  };
  const Case cases[] = {
      {'R', true, false, false, Shortcut::refresh},
      {VK_F5, false, false, false, Shortcut::refresh},
      {'W', true, false, false, Shortcut::hide},
      {'Q', true, false, false, Shortcut::quit},
      {'P', true, false, false, Shortcut::print},
      {'P', true, true, false, Shortcut::print},  // Shift does not matter
      {VK_OEM_PLUS, true, false, false, Shortcut::zoom_in},
      {VK_OEM_PLUS, true, true, false, Shortcut::zoom_in},
      {VK_ADD, true, false, false, Shortcut::zoom_in},
      {VK_OEM_MINUS, true, false, false, Shortcut::zoom_out},
      {VK_OEM_MINUS, true, true, false, Shortcut::zoom_out},
      {VK_SUBTRACT, true, false, false, Shortcut::zoom_out},
      {'0', true, false, false, Shortcut::zoom_reset},
      {'0', true, true, false, Shortcut::zoom_reset},
      {VK_NUMPAD0, true, false, false, Shortcut::zoom_reset},
      {'F', true, false, false, Shortcut::find},
      {VK_F3, false, false, false, Shortcut::find_next},
      {VK_F3, false, true, false, Shortcut::find_previous},
      {'G', true, false, false, Shortcut::find_next},
      {'G', true, true, false, Shortcut::find_previous},
      // Not the program's: the page keeps them.
      {'R', false, false, false, std::nullopt},
      {'R', true, false, true, std::nullopt},
      {'A', true, false, false, std::nullopt},
      {'1', true, false, false, std::nullopt},
      {VK_F4, false, false, false, std::nullopt},
      {VK_OEM_1, true, false, false, std::nullopt},
      {VK_RETURN, true, false, false, std::nullopt},
      {VK_RETURN, false, false, false, std::nullopt},
      {VK_ESCAPE, false, false, false, std::nullopt},
      {'F', false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::KeyPress key;
    key.key = platform::win32::key_name(c.vk, c.shift);
    key.ctrl = c.ctrl;
    key.shift = c.shift;
    key.alt = c.alt;
    EXPECT_EQ(base::shortcut_for(key), c.want) << "vk 0x" << std::hex << c.vk << " ctrl " << c.ctrl << " shift "
                                               << c.shift << " alt " << c.alt << " name '" << key.key << "'";
  }
}

// The find field's own keys, as the field's virtual keys name them.
TEST(ShortcutKeys, FindFieldKeysFromVirtualKeys) {
  using platform::FindStep;
  struct Case {
    UINT vk;
    bool shift, ctrl;
    std::optional<FindStep> want;
  };
  const Case cases[] = {
      {VK_RETURN, false, false, FindStep::next},  {VK_RETURN, true, false, FindStep::previous},
      {VK_ESCAPE, false, false, FindStep::close}, {VK_RETURN, false, true, std::nullopt},
      {VK_F3, false, false, std::nullopt},        {'A', false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    platform::KeyPress key;
    key.key = platform::win32::key_name(c.vk, c.shift);
    key.shift = c.shift;
    key.ctrl = c.ctrl;
    EXPECT_EQ(platform::find_field_step(key), c.want) << "vk 0x" << std::hex << c.vk << " name '" << key.key << "'";
  }
}

}  // namespace
}  // namespace ostrel::win32_test
