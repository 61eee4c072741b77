// Which window edge a point is on, for frameless windows that draw no frame
// of their own. Both backends use it: the Win32 hit test and the GTK grips.
#pragma once

namespace ostrel::platform {

enum class ResizeEdge { none, left, right, top, bottom, top_left, top_right, bottom_left, bottom_right };

// Border thickness in logical pixels; corners take a longer stretch along
// each edge so that they are easy to hit.
struct ResizeBorder {
  double thickness = 5;
  double corner = 12;
};

// (x, y) in window pixels of a window `width` x `height`, both at the same
// scale as the border (multiply the border by the monitor's scale first).
// Points outside the window are on no edge.
ResizeEdge resize_edge_at(double x, double y, double width, double height, ResizeBorder border = {});

}  // namespace ostrel::platform
