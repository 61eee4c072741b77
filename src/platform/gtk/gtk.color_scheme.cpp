#include "gtk.color_scheme.h"

namespace ostrel::platform::gtk {

ColorScheme color_scheme_from_portal(std::optional<std::uint32_t> value) {
  if (value == 1u) return ColorScheme::dark;
  if (value == 2u) return ColorScheme::light;
  return ColorScheme::no_preference;
}

bool use_dark_scheme(ColorScheme desktop, bool toolkit_prefers_dark) {
  switch (desktop) {
    case ColorScheme::dark: return true;
    case ColorScheme::light: return false;
    case ColorScheme::no_preference: break;
  }
  return toolkit_prefers_dark;
}

}  // namespace ostrel::platform::gtk
