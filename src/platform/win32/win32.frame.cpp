#include "win32.frame.h"

#include <shellapi.h>
#include <windowsx.h>

#include "platform/resize_edge.h"

namespace ostrel::platform::win32 {
namespace {

int scaled(double logical, UINT dpi) { return MulDiv(static_cast<int>(logical), static_cast<int>(dpi), 96); }

UINT dpi_of(HWND hwnd) {
  UINT dpi = GetDpiForWindow(hwnd);
  return dpi ? dpi : 96;
}

bool resizable(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME) != 0; }

LRESULT hit_code(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::left: return HTLEFT;
    case ResizeEdge::right: return HTRIGHT;
    case ResizeEdge::top: return HTTOP;
    case ResizeEdge::bottom: return HTBOTTOM;
    case ResizeEdge::top_left: return HTTOPLEFT;
    case ResizeEdge::top_right: return HTTOPRIGHT;
    case ResizeEdge::bottom_left: return HTBOTTOMLEFT;
    case ResizeEdge::bottom_right: return HTBOTTOMRIGHT;
    case ResizeEdge::none: break;
  }
  return HTCLIENT;
}

PixelRect pixel_rect(const RECT& r) { return PixelRect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

ScreenEdges auto_hide_taskbar_edges(const RECT& monitor) {
  auto hides_on = [&monitor](UINT edge) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = edge;
    bar.rc = monitor;
    return SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0;
  };
  return ScreenEdges{hides_on(ABE_LEFT), hides_on(ABE_TOP), hides_on(ABE_RIGHT), hides_on(ABE_BOTTOM)};
}

SIZE window_size_for_client(DWORD style, DWORD ex_style, int width, int height, UINT dpi) {
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void FramelessFrame::set_minimum_size(int width, int height) {
  min_width_ = width;
  min_height_ = height;
}

void FramelessFrame::set_frameless(HWND hwnd, bool frameless) {
  RECT client{};
  GetClientRect(hwnd, &client);
  frameless_ = frameless;
  constexpr UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_NOSIZE | SWP_FRAMECHANGED);
  if (IsIconic(hwnd) || IsZoomed(hwnd)) return;  // the restored size is the system's to keep
  // The style keeps its frame bits (snapping, minimise animations, the
  // system menu); only the size the frame took is given back to the client.
  RECT rect = client;
  if (!frameless) {
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi_of(hwnd));
  }
  SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, keep);
}

RECT FramelessFrame::content_bounds(HWND hwnd) const {
  RECT bounds{};
  GetClientRect(hwnd, &bounds);
  if (!frameless_ || !resizable(hwnd) || IsZoomed(hwnd)) return bounds;
  int inset = scaled(ResizeBorder{}.thickness, dpi_of(hwnd));
  if (bounds.right - bounds.left > 2 * inset && bounds.bottom - bounds.top > 2 * inset)
    InflateRect(&bounds, -inset, -inset);
  return bounds;
}

std::optional<LRESULT> FramelessFrame::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const {
  switch (msg) {
    case WM_NCCALCSIZE:
      if (!frameless_ || wp != TRUE) return std::nullopt;
      // The client area takes the whole window. A maximised window
      // overhangs the monitor by its frame, so keep it to the work area,
      // and off the edges where a taskbar hides itself.
      if (IsZoomed(hwnd)) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) {
          ScreenEdges hidden =
              auto_hide_probe_ ? auto_hide_probe_(info.rcMonitor) : auto_hide_taskbar_edges(info.rcMonitor);
          PixelRect area = maximized_client_area(pixel_rect(info.rcMonitor), pixel_rect(info.rcWork), hidden);
          params->rgrc[0] = RECT{area.left, area.top, area.right, area.bottom};
        }
      }
      return 0;
    case WM_NCACTIVATE:
      // Without a frame there is nothing to repaint; DefWindowProc would
      // draw the old caption over the page.
      if (frameless_) return TRUE;
      return std::nullopt;
    case WM_NCHITTEST: {
      if (!frameless_) return std::nullopt;
      if (!resizable(hwnd) || IsZoomed(hwnd)) return HTCLIENT;
      POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(hwnd, &at);
      RECT client{};
      GetClientRect(hwnd, &client);
      UINT dpi = dpi_of(hwnd);
      ResizeBorder logical;
      ResizeBorder border{static_cast<double>(scaled(logical.thickness, dpi)),
                          static_cast<double>(scaled(logical.corner, dpi))};
      return hit_code(resize_edge_at(at.x, at.y, client.right, client.bottom, border));
    }
    case WM_GETMINMAXINFO: {
      if (min_width_ <= 0 && min_height_ <= 0) return std::nullopt;
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      UINT dpi = dpi_of(hwnd);
      SIZE least{scaled(min_width_, dpi), scaled(min_height_, dpi)};
      if (!frameless_) {
        least = window_size_for_client(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), min_width_,
                                       min_height_, dpi);
      }
      info->ptMinTrackSize.x = least.cx;
      info->ptMinTrackSize.y = least.cy;
      return 0;
    }
    default: return std::nullopt;
  }
}

}  // namespace ostrel::platform::win32
