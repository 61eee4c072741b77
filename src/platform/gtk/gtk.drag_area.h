// Where the page's chrome bar lets the user move the window. The web engine
// here ignores app-region, so the backend asks this geometry on a primary
// button press; the page has no say beyond drawing its bar.
#pragma once

#include "../types.h"

namespace ostrel::platform::gtk {

// True when a press at (x, y), in widget pixels of a web view `width` pixels
// wide shown at `zoom`, falls on the bar's drag area (the bar minus its buttons).
bool in_drag_area(double x, double y, double width, double zoom, const ChromeBarGeometry& bar);

}  // namespace ostrel::platform::gtk
