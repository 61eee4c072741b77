#include "gtk.drag_area.h"

namespace ostrel::platform::gtk {

bool in_drag_area(double x, double y, double width, double zoom, const ChromeBarGeometry& bar) {
  if (!(zoom > 0)) return false;
  double buttons_left = width - bar.buttons * bar.button_width * zoom;
  return x >= 0 && y >= 0 && y < bar.height * zoom && x < buttons_left;
}

}  // namespace ostrel::platform::gtk
