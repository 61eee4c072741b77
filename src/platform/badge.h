// The unread badge drawn into the tray icon: what it says and where it sits.
// Backends draw it with their own graphics; the decisions are made here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::platform {

// "" for none, the number up to 99, "99+" beyond.
std::string badge_text(std::int64_t count);

// A pill in the icon's lower right corner, in icon pixels: round for one
// digit, wider for more, never wider than most of the icon, so that the icon
// stays recognisable. The text is centred in it at `font_px`, as large as
// the pill's height allows, smaller only where it would not fit beside it.
// `ink_em` is the text's drawn width at a font size of 1 pixel, as the
// backend's font draws it; 0 estimates it from the number of characters.
struct BadgeLayout {
  double x = 0, y = 0, width = 0, height = 0;
  double font_px = 0;
};
BadgeLayout badge_layout(int icon_size, std::string_view text, double ink_em = 0);

// The badge as an icon of its own (the taskbar's overlay, which the taskbar
// places in the button's corner): the pill fills the icon, the text shrinks
// until it fits.
BadgeLayout overlay_badge_layout(int icon_size, std::string_view text);

// "3 unread"; "" for none. The tray tooltip's line and the overlay's
// description.
std::string unread_description(std::int64_t count);

}  // namespace ostrel::platform
