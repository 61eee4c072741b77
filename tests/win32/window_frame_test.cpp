// The frameless main window's frame through real user32 calls: the client
// size it opens with, the resize strip of the system hit test, maximising,
// and the minimum size. A plain window carries the same frame as the web
// view window (there is no WebView2 runtime under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include "win32.frame.h"

namespace ostrel::win32_test {
namespace {

using platform::win32::FramelessFrame;
using platform::win32::window_size_for_client;

LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* frame = reinterpret_cast<FramelessFrame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (frame)
    if (auto answer = frame->handle(hwnd, msg, wp, lp)) return *answer;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Created as the main window is: a framed overlapped window sized for a
// 1280 x 800 client area, then switched to frameless.
struct FramedWindow {
  FramelessFrame frame;
  HWND hwnd = nullptr;

  explicit FramedWindow(DWORD style = WS_OVERLAPPEDWINDOW) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OstrelFrameTest";
    RegisterClassExW(&wc);
    frame.set_minimum_size(480, 360);
    SIZE size = window_size_for_client(style, 0, 1280, 800, GetDpiForSystem());
    hwnd = CreateWindowExW(0, L"OstrelFrameTest", L"frame", style, 40, 40, size.cx, size.cy, nullptr, nullptr,
                           GetModuleHandleW(nullptr), &frame);
  }
  ~FramedWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
  SIZE client() const {
    RECT r{};
    GetClientRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  SIZE outer() const {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  LRESULT hit(int client_x, int client_y) const {
    POINT at{client_x, client_y};
    ClientToScreen(hwnd, &at);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  }
};

int scaled(int logical) { return MulDiv(logical, static_cast<int>(GetDpiForSystem()), 96); }

TEST(FramelessFrame, KeepsTheClientSizeWhenTheFrameGoes) {
  FramedWindow w;
  ASSERT_TRUE(w.hwnd);
  EXPECT_EQ(w.client().cx, scaled(1280));
  EXPECT_EQ(w.client().cy, scaled(800));
  w.frame.set_frameless(w.hwnd, true);
  EXPECT_EQ(w.client().cx, scaled(1280)) << "the window grew by its frame";
  EXPECT_EQ(w.client().cy, scaled(800));
  EXPECT_EQ(w.outer().cx, w.client().cx) << "no frame left around the client area";
  EXPECT_EQ(w.outer().cy, w.client().cy);
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  EXPECT_EQ(w.client().cx, scaled(1280));
  // And back: the frame is added around the same client area.
  w.frame.set_frameless(w.hwnd, false);
  EXPECT_EQ(w.client().cx, scaled(1280));
  EXPECT_EQ(w.client().cy, scaled(800));
  EXPECT_GT(w.outer().cy, w.client().cy);
}

TEST(FramelessFrame, EdgesResizeAndTheRestIsContent) {
  FramedWindow w;
  w.frame.set_frameless(w.hwnd, true);
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  const int cw = w.client().cx, ch = w.client().cy, t = scaled(5);
  struct Case {
    int x, y;
    LRESULT want;
  } cases[] = {
      {cw / 2, ch / 2, HTCLIENT}, {0, ch / 2, HTLEFT},       {t - 1, ch / 2, HTLEFT},         {t, ch / 2, HTCLIENT},
      {cw - 1, ch / 2, HTRIGHT},  {cw / 2, 0, HTTOP},        {cw / 2, ch - 1, HTBOTTOM},      {0, 0, HTTOPLEFT},
      {cw - 1, 0, HTTOPRIGHT},    {0, ch - 1, HTBOTTOMLEFT}, {cw - 1, ch - 1, HTBOTTOMRIGHT}, {cw / 2, t + 2, HTCLIENT},
  };
  for (const auto& c : cases) EXPECT_EQ(w.hit(c.x, c.y), c.want) << "at " << c.x << "," << c.y;

  // The web view leaves the strip to the frame.
  RECT content = w.frame.content_bounds(w.hwnd);
  EXPECT_EQ(content.left, t);
  EXPECT_EQ(content.top, t);
  EXPECT_EQ(content.right, cw - t);
  EXPECT_EQ(content.bottom, ch - t);

  // Maximised there is nothing to resize: the content fills the window.
  ShowWindow(w.hwnd, SW_MAXIMIZE);
  EXPECT_EQ(w.hit(0, 0), HTCLIENT);
  EXPECT_EQ(w.hit(w.client().cx / 2, 0), HTCLIENT);
  RECT full = w.frame.content_bounds(w.hwnd);
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.right, w.client().cx);
  ShowWindow(w.hwnd, SW_RESTORE);
  EXPECT_EQ(w.hit(0, ch / 2), HTLEFT);
}

TEST(FramelessFrame, NotResizableMeansNoStrip) {
  FramedWindow w(WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
  w.frame.set_frameless(w.hwnd, true);
  EXPECT_EQ(w.hit(0, 100), HTCLIENT);
  RECT content = w.frame.content_bounds(w.hwnd);
  EXPECT_EQ(content.left, 0);
}

TEST(FramelessFrame, KeepsAMinimumSize) {
  FramedWindow w;
  w.frame.set_frameless(w.hwnd, true);
  MINMAXINFO info{};
  SendMessageW(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, scaled(480));
  EXPECT_EQ(info.ptMinTrackSize.y, scaled(360));
  // The system applies it to every resize, not only to drags.
  SetWindowPos(w.hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(w.client().cx, scaled(480));
  EXPECT_EQ(w.client().cy, scaled(360));
}

// The maximised client area in screen pixels, beside the monitor's work area.
struct Maximised {
  RECT client, work;
};

Maximised maximise(FramedWindow& w) {
  ShowWindow(w.hwnd, SW_MAXIMIZE);
  Maximised out{};
  GetClientRect(w.hwnd, &out.client);
  MapWindowPoints(w.hwnd, nullptr, reinterpret_cast<POINT*>(&out.client), 2);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &info);
  out.work = info.rcWork;
  return out;
}

TEST(FramelessFrame, MaximisedLeavesAPixelWhereATaskbarHidesItself) {
  // Each edge in turn, as the shell would report a taskbar hiding there.
  struct Case {
    platform::ScreenEdges hidden;
    int left, top, right, bottom;  // the pixels given up on each side
  } cases[] = {
      {{.bottom = true}, 0, 0, 0, 1},
      {{.top = true}, 0, 1, 0, 0},
      {{.left = true}, 1, 0, 0, 0},
      {{.right = true}, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    FramedWindow w;
    RECT probed{};
    w.frame.set_auto_hide_probe([&](const RECT& monitor) {
      probed = monitor;
      return c.hidden;
    });
    w.frame.set_frameless(w.hwnd, true);
    auto m = maximise(w);
    EXPECT_GT(probed.right, probed.left) << "the probe was given the window's monitor";
    // The work area reaches the monitor's edges only where nothing is docked.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &info);
    auto at_edge = [&](LONG work, LONG monitor) { return work == monitor ? 1 : 0; };
    EXPECT_EQ(m.client.left, m.work.left + c.left * at_edge(m.work.left, info.rcMonitor.left));
    EXPECT_EQ(m.client.top, m.work.top + c.top * at_edge(m.work.top, info.rcMonitor.top));
    EXPECT_EQ(m.client.right, m.work.right - c.right * at_edge(m.work.right, info.rcMonitor.right));
    EXPECT_EQ(m.client.bottom, m.work.bottom - c.bottom * at_edge(m.work.bottom, info.rcMonitor.bottom));
    // The web view fills what is left.
    RECT content = w.frame.content_bounds(w.hwnd);
    EXPECT_EQ(content.right - content.left, m.client.right - m.client.left);
    EXPECT_EQ(content.bottom - content.top, m.client.bottom - m.client.top);
  }
}

TEST(FramelessFrame, MaximisedFillsTheWorkAreaAsTheShellReportsIt) {
  // The shell's own answer: here, under a desktop with no taskbar hiding itself, the whole work area.
  FramedWindow w;
  w.frame.set_frameless(w.hwnd, true);
  auto m = maximise(w);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &info);
  auto hidden = platform::win32::auto_hide_taskbar_edges(info.rcMonitor);
  EXPECT_FALSE(hidden.left || hidden.top || hidden.right || hidden.bottom);
  EXPECT_EQ(m.client.left, m.work.left);
  EXPECT_EQ(m.client.top, m.work.top);
  EXPECT_EQ(m.client.right, m.work.right);
  EXPECT_EQ(m.client.bottom, m.work.bottom);
}

}  // namespace
}  // namespace ostrel::win32_test
