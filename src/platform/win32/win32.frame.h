// The frame of a top-level window that draws none: the client area covers
// the whole window, a thin strip along the edges answers the system's hit
// test as a resize border (so snapping, maximise and the system's resize
// loop work as for any window), and the window keeps a minimum size.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "platform/maximized_area.h"

namespace ostrel::platform::win32 {

class FramelessFrame {
 public:
  // Logical pixels (96 DPI); scaled for the window's monitor.
  void set_minimum_size(int width, int height);

  // Switches the frame off or on. The client area keeps its size, so a
  // window sized for its content stays that size without its frame.
  void set_frameless(HWND hwnd, bool frameless);
  bool frameless() const { return frameless_; }

  // Where the content (the web view) goes: the client area, less the resize
  // strip while the window is frameless, resizable and not maximised.
  RECT content_bounds(HWND hwnd) const;

  // Answers the frame's messages; nothing when the window procedure should
  // go on as usual.
  std::optional<LRESULT> handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const;

  // Where taskbars hide themselves on a monitor (its rectangle given); the
  // shell's answer unless a test puts its own.
  using AutoHideProbe = std::function<ScreenEdges(const RECT& monitor)>;
  void set_auto_hide_probe(AutoHideProbe probe) { auto_hide_probe_ = std::move(probe); }

 private:
  bool frameless_ = false;
  int min_width_ = 0, min_height_ = 0;
  AutoHideProbe auto_hide_probe_;
};

// The edges of the monitor `monitor` along which a taskbar (or another
// application bar) hides itself, as the shell reports them.
ScreenEdges auto_hide_taskbar_edges(const RECT& monitor);

// The window size that gives a client area of `width` x `height` logical
// pixels with `style` at `dpi`.
SIZE window_size_for_client(DWORD style, DWORD ex_style, int width, int height, UINT dpi);

}  // namespace ostrel::platform::win32
