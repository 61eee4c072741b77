#include "platform/resize_edge.h"

#include <gtest/gtest.h>

using namespace ostrel::platform;

TEST(ResizeEdge, EdgesCornersAndInterior) {
  struct Case {
    double x, y;
    ResizeEdge want;
  } cases[] = {
      {640, 400, ResizeEdge::none},
      {0, 400, ResizeEdge::left},
      {4.9, 400, ResizeEdge::left},
      {5, 400, ResizeEdge::none},
      {1279, 400, ResizeEdge::right},
      {1275, 400, ResizeEdge::right},
      {1274.9, 400, ResizeEdge::none},
      {640, 0, ResizeEdge::top},
      {640, 799, ResizeEdge::bottom},
      {0, 0, ResizeEdge::top_left},
      {11, 0, ResizeEdge::top_left},
      {12, 0, ResizeEdge::top},
      {0, 11, ResizeEdge::top_left},
      {0, 12, ResizeEdge::left},
      {1279, 0, ResizeEdge::top_right},
      {1279, 11, ResizeEdge::top_right},
      {0, 799, ResizeEdge::bottom_left},
      {1279, 799, ResizeEdge::bottom_right},
      {1268, 799, ResizeEdge::bottom_right},
      {1267, 799, ResizeEdge::bottom},
      {8, 8, ResizeEdge::none},
      {-1, 400, ResizeEdge::none},
      {1280, 400, ResizeEdge::none},
      {640, 800, ResizeEdge::none},
  };
  for (const auto& c : cases) EXPECT_EQ(resize_edge_at(c.x, c.y, 1280, 800), c.want) << "at " << c.x << "," << c.y;
}

TEST(ResizeEdge, ScaledBorderAndWindowsSmallerThanTwoCorners) {
  ResizeBorder doubled{10, 24};  // the same border on a 200 % monitor
  EXPECT_EQ(resize_edge_at(9, 400, 2560, 1600, doubled), ResizeEdge::left);
  EXPECT_EQ(resize_edge_at(10, 400, 2560, 1600, doubled), ResizeEdge::none);
  EXPECT_EQ(resize_edge_at(2559, 23, 2560, 1600, doubled), ResizeEdge::top_right);
  // A tiny window: every border point is a corner, never a wrong side.
  EXPECT_EQ(resize_edge_at(0, 10, 20, 20), ResizeEdge::top_left);
  EXPECT_EQ(resize_edge_at(19, 19, 20, 20), ResizeEdge::bottom_right);
  EXPECT_EQ(resize_edge_at(10, 10, 20, 20), ResizeEdge::none);
}
