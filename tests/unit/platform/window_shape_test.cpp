/*
 * Checks how window shapes, given as rectangles with corner radii and a scale, become runs of
 * whole pixels. rounded_rect_pixels gives one rectangle for each run of identical rows.
 * shape_pixels joins the pixels of several rectangles and drops the empty ones.
 */
#include "platform/window_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

// Lets gtest print PixelRect values in failure messages.
std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
  return os << "{" << r.x << "," << r.y << " " << r.width << "x" << r.height << "}";
}

// Every pixel's centre inside the rounded rectangle, and only those.
TEST(WindowShape, RoundedRectanglesBecomeTheirPixelRows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 10 x 10 with corners of radius 4: the first and last two rows are shorter.
  const std::vector<PixelRect> rounded10{{2, 0, 6, 1}, {1, 1, 8, 1}, {0, 2, 10, 6}, {1, 8, 8, 1}, {2, 9, 6, 1}};
  // Trace for the between-pixels case: x spans 0.4 to 2.6, holding the centres 0.5, 1.5 and 2.5,
  // and y spans 0.6 to 1.6, holding only 1.5, so the result is one row of three pixels starting at
  // (0, 1).
  struct Case {
    const char* name;
    ShapeRect rect;
    double scale;
    std::vector<PixelRect> expected;
  } cases[] = {
      {"square corners", {2, 3, 10, 4, 0}, 1, {{2, 3, 10, 4}}},
      {"edges between pixels take the pixels whose centre is inside", {0.4, 0.6, 2.2, 1.0, 0}, 1, {{0, 1, 3, 1}}},
      {"rounded corners", {0, 0, 10, 10, 4}, 1, rounded10},
      {"scaled with its radius", {0, 0, 5, 5, 2}, 2, rounded10},
      {"square corners scaled", {1, 1, 3, 2, 0}, 2, {{2, 2, 6, 4}}},
      {"a radius over half the height gives a pill", {0, 0, 6, 4, 100}, 1, {{1, 0, 4, 1}, {0, 1, 6, 2}, {1, 3, 4, 1}}},
      {"a negative radius is square", {0, 0, 3, 2, -5}, 1, {{0, 0, 3, 2}}},
      {"empty", {5, 5, 0, 10, 2}, 1, {}},
      {"negative width", {5, 5, -4, 10, 0}, 1, {}},
      {"not a number", {nan, 0, 10, 10, 0}, 1, {}},
      {"infinite", {0, 0, std::numeric_limits<double>::infinity(), 10, 0}, 1, {}},
      {"narrower than a pixel centre", {0.6, 0, 0.3, 5, 0}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rounded_rect_pixels(c.rect, c.scale), c.expected);
  }
}

TEST(WindowShape, AShapeIsEveryRectanglesPixels) {
  // The zero-sized middle rectangle adds nothing, and the other two keep their order.
  const auto pixels = shape_pixels({{0, 0, 2, 2, 0}, {0, 0, 0, 0, 0}, {10, 20, 3, 1, 0}}, 1);
  EXPECT_EQ(pixels, (std::vector<PixelRect>{{0, 0, 2, 2}, {10, 20, 3, 1}}));
  EXPECT_TRUE(shape_pixels({}, 1).empty());
}

}  // namespace
}  // namespace morvane
