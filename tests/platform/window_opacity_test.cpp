#include "platform/window_opacity.h"

#include <gtest/gtest.h>

#include <limits>

using ostrel::platform::opacity_to_alpha;

TEST(WindowOpacity, AlphaIsRoundedClampedAndNeverInvisibleByAccident) {
  struct Case {
    const char* name;
    double value;
    int alpha;
  } cases[] = {
      {"half rounds up", 0.5, 128},
      {"76.5 rounds up", 0.3, 77},
      {"smallest visible step", 0.002, 1},
      {"opaque", 1.0, 255},
      {"above one is opaque", 1.7, 255},
      {"below zero is clear", -0.5, 0},
      {"not a number is opaque", std::numeric_limits<double>::quiet_NaN(), 255},
      {"infinity is opaque", std::numeric_limits<double>::infinity(), 255},
  };
  for (const auto& c : cases) EXPECT_EQ(opacity_to_alpha(c.value), c.alpha) << c.name;
}
