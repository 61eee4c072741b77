// Which colour scheme the window follows: the desktop's setting where it
// states one, otherwise the toolkit's own preference.
#pragma once

#include <cstdint>
#include <optional>

namespace ostrel::platform::gtk {

enum class ColorScheme { no_preference, dark, light };

// The desktop portal's "org.freedesktop.appearance" "color-scheme" value:
// 1 prefers dark, 2 prefers light; 0 and values unknown today state nothing.
ColorScheme color_scheme_from_portal(std::optional<std::uint32_t> value);

// Dark or not, given the desktop's scheme and the toolkit's own preference
// as it was before this program touched it.
bool use_dark_scheme(ColorScheme desktop, bool toolkit_prefers_dark);

}  // namespace ostrel::platform::gtk
