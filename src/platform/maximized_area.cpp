#include "maximized_area.h"

namespace ostrel::platform {

PixelRect maximized_client_area(const PixelRect& monitor, const PixelRect& work, ScreenEdges auto_hide) {
  PixelRect area = work;
  if (auto_hide.left && area.left <= monitor.left) area.left = monitor.left + 1;
  if (auto_hide.top && area.top <= monitor.top) area.top = monitor.top + 1;
  if (auto_hide.right && area.right >= monitor.right) area.right = monitor.right - 1;
  if (auto_hide.bottom && area.bottom >= monitor.bottom) area.bottom = monitor.bottom - 1;
  // A monitor too small to give up a pixel keeps the work area.
  if (area.right <= area.left || area.bottom <= area.top) return work;
  return area;
}

}  // namespace ostrel::platform
