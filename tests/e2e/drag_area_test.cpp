// Where a primary press starts a window move: the bar minus its buttons.
#include "platform/gtk/drag_area.h"

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

struct Press {
  const char* what;
  double x, y, width, zoom;
  bool drags;
};

TEST(DragArea, OnlyTheBarLeftOfTheButtonsMovesTheWindow) {
  // A 1280-pixel view: the buttons take the rightmost 4 x 46 = 184 pixels.
  const Press presses[] = {
      {"left end of the bar", 0, 0, 1280, 1, true},
      {"middle of the bar", 600, 14, 1280, 1, true},
      {"last pixel before the refresh button", 1095.9, 27.9, 1280, 1, true},
      {"refresh button", 1096, 14, 1280, 1, false},
      {"close button", 1270, 5, 1280, 1, false},
      {"just below the bar", 600, 28, 1280, 1, false},
      {"page content", 600, 400, 1280, 1, false},
      {"outside to the left", -1, 10, 1280, 1, false},
      {"above the view", 10, -1, 1280, 1, false},
      {"view narrower than the buttons", 10, 10, 150, 1, false},
      {"zoomed bar is taller", 600, 40, 1280, 1.5, true},
      {"zoomed buttons are wider", 1280 - 4 * 46 * 1.5 - 1, 10, 1280, 1.5, true},
      {"zoomed refresh button", 1280 - 4 * 46 * 1.5 + 1, 10, 1280, 1.5, false},
      {"no zoom reported", 600, 14, 1280, 0, false},
  };
  for (const auto& p : presses) EXPECT_EQ(in_drag_area(p.x, p.y, p.width, p.zoom), p.drags) << p.what;
}

}  // namespace
}  // namespace ostrel::platform
