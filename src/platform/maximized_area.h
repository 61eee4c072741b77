// Where a maximised window that draws no frame of its own puts its client
// area. The system's answer is the monitor's work area; but a taskbar that
// hides itself takes no room from the work area, and a window covering the
// whole of a monitor counts as full screen to the shell, which then never
// brings such a taskbar back when the pointer reaches its edge. So one pixel
// is left free along each edge where one waits.
#pragma once

namespace ostrel::platform {

// Screen pixels; right and bottom are one past the last pixel.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The edges of one monitor along which a taskbar hides itself.
struct ScreenEdges {
  bool left = false, top = false, right = false, bottom = false;
};

// The client area of a window maximised on `monitor` with `work` its work
// area. An edge is left free only where the work area reaches the monitor's
// edge: anything docked there already keeps the window off it.
PixelRect maximized_client_area(const PixelRect& monitor, const PixelRect& work, ScreenEdges auto_hide);

}  // namespace ostrel::platform
