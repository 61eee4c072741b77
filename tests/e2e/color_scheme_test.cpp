// The colour scheme the window follows: the desktop portal's setting, else the toolkit's.
#include "platform/gtk/gtk.color_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel::platform::gtk {
namespace {

TEST(ColorScheme, PortalValuesAndTheToolkitPreference) {
  struct Case {
    std::optional<std::uint32_t> portal;
    bool toolkit_dark;
    bool dark;
  };
  const Case cases[] = {
      {1u, false, true},          {1u, true, true},
      {2u, true, false},          {2u, false, false},
      {0u, true, true},           {0u, false, false},
      {3u, true, true},           {3u, false, false},
      {std::nullopt, true, true}, {std::nullopt, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(use_dark_scheme(color_scheme_from_portal(c.portal), c.toolkit_dark), c.dark)
        << "portal " << (c.portal ? std::to_string(*c.portal) : "none") << ", toolkit dark " << c.toolkit_dark;
}

}  // namespace
}  // namespace ostrel::platform::gtk
