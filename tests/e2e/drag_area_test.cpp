// Where a primary press starts a window move: the bar minus its buttons.
#include "platform/gtk/gtk.drag_area.h"

#include <gtest/gtest.h>

#include "ostrel/chrome_bar.h"

namespace ostrel::platform::gtk {
namespace {

struct Press {
  const char* what;
  double x, y, width, zoom;
  bool drags;
};

TEST(DragArea, OnlyTheBarLeftOfTheButtonsMovesTheWindow) {
  // The product's bar in a 1280-pixel view: the buttons take its right end.
  const ChromeBarGeometry bar{embedded::chrome_bar_height, embedded::chrome_bar_button_width,
                              embedded::chrome_bar_buttons};
  const double h = bar.height, buttons = bar.buttons * bar.button_width, left = 1280 - buttons;
  const Press presses[] = {
      {"left end of the bar", 0, 0, 1280, 1, true},
      {"middle of the bar", 600, h / 2, 1280, 1, true},
      {"last pixel before the refresh button", left - 0.1, h - 0.1, 1280, 1, true},
      {"refresh button", left, h / 2, 1280, 1, false},
      {"close button", 1270, 5, 1280, 1, false},
      {"just below the bar", 600, h, 1280, 1, false},
      {"page content", 600, 400, 1280, 1, false},
      {"outside to the left", -1, 10, 1280, 1, false},
      {"above the view", 10, -1, 1280, 1, false},
      {"view narrower than the buttons", 10, 10, buttons - 34, 1, false},
      {"zoomed bar is taller", 600, h * 1.4, 1280, 1.5, true},
      {"zoomed buttons are wider", 1280 - buttons * 1.5 - 1, 10, 1280, 1.5, true},
      {"zoomed refresh button", 1280 - buttons * 1.5 + 1, 10, 1280, 1.5, false},
      {"no zoom reported", 600, h / 2, 1280, 0, false},
  };
  for (const auto& p : presses) EXPECT_EQ(in_drag_area(p.x, p.y, p.width, p.zoom, bar), p.drags) << p.what;
}

TEST(DragArea, AWindowWithoutABarNeverMoves) {
  const ChromeBarGeometry none{};
  for (double y : {0.0, 10.0, 27.9}) EXPECT_FALSE(in_drag_area(600, y, 1280, 1, none)) << y;
}

}  // namespace
}  // namespace ostrel::platform::gtk
