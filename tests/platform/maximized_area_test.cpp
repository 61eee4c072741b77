#include "platform/maximized_area.h"

#include <gtest/gtest.h>

using namespace ostrel::platform;

TEST(MaximizedArea, LeavesAPixelWhereATaskbarHidesItself) {
  const PixelRect monitor{0, 0, 1920, 1080};
  const PixelRect second{1920, -200, 3200, 824};  // a second monitor, right of it and higher up
  const PixelRect docked_bottom{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    PixelRect monitor, work;
    ScreenEdges auto_hide;
    PixelRect want;
  } cases[] = {
      {"no taskbar hiding itself", monitor, monitor, {}, monitor},
      {"a docked taskbar only", monitor, docked_bottom, {}, docked_bottom},
      {"hidden at the bottom", monitor, monitor, {.bottom = true}, {0, 0, 1920, 1079}},
      {"hidden at the top", monitor, monitor, {.top = true}, {0, 1, 1920, 1080}},
      {"hidden at the left", monitor, monitor, {.left = true}, {1, 0, 1920, 1080}},
      {"hidden at the right", monitor, monitor, {.right = true}, {0, 0, 1919, 1080}},
      {"hidden at two edges", monitor, monitor, {.top = true, .right = true}, {0, 1, 1919, 1080}},
      // A bar docked at the bottom keeps the window off that edge already.
      {"hidden where another bar is docked", monitor, docked_bottom, {.bottom = true}, docked_bottom},
      {"a monitor with negative coordinates", second, second, {.left = true, .top = true}, {1921, -199, 3200, 824}},
  };
  for (const auto& c : cases) EXPECT_EQ(maximized_client_area(c.monitor, c.work, c.auto_hide), c.want) << c.what;
}

TEST(MaximizedArea, AMonitorWithNoPixelToSpareKeepsItsWorkArea) {
  const PixelRect tiny{0, 0, 1, 1};
  EXPECT_EQ(maximized_client_area(tiny, tiny, {.left = true, .right = true}), tiny);
  const PixelRect two{0, 0, 2, 2};
  EXPECT_EQ(maximized_client_area(two, two, {.top = true, .bottom = true}), two);
}
