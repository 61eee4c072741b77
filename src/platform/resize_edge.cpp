#include "resize_edge.h"

namespace ostrel::platform {

ResizeEdge resize_edge_at(double x, double y, double width, double height, ResizeBorder border) {
  if (!(x >= 0 && y >= 0 && x < width && y < height)) return ResizeEdge::none;
  const double t = border.thickness, c = border.corner;
  const bool left = x < t, right = x >= width - t, top = y < t, bottom = y >= height - t;
  if (!left && !right && !top && !bottom) return ResizeEdge::none;
  const bool near_left = x < c, near_right = x >= width - c, near_top = y < c, near_bottom = y >= height - c;
  if ((top && near_left) || (left && near_top)) return ResizeEdge::top_left;
  if ((top && near_right) || (right && near_top)) return ResizeEdge::top_right;
  if ((bottom && near_left) || (left && near_bottom)) return ResizeEdge::bottom_left;
  if ((bottom && near_right) || (right && near_bottom)) return ResizeEdge::bottom_right;
  if (left) return ResizeEdge::left;
  if (right) return ResizeEdge::right;
  return top ? ResizeEdge::top : ResizeEdge::bottom;
}

}  // namespace ostrel::platform
