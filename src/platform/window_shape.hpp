#pragma once
// The parts of a transparent window its page draws, turned into the pixel rectangles of an X bounding
// shape: without a compositing manager, whatever lies outside them would be painted black.
#include <vector>

namespace morvane {

// A rounded rectangle the page draws, in CSS pixels of the window (one radius for all four corners).
struct ShapeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;
};

// Whole pixels of the window, in window pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pixels whose centre lies inside the rounded rectangle scaled by `scale` (window pixels per CSS pixel),
// top to bottom, with runs of rows of the same extent as one rectangle. A radius above half the shorter
// side is taken as that half (as CSS does); an empty, negative or non-finite rectangle gives none.
std::vector<PixelRect> rounded_rect_pixels(const ShapeRect& rect, double scale);

// The union of every rectangle's pixels (overlaps listed twice; a region of them merges them).
std::vector<PixelRect> shape_pixels(const std::vector<ShapeRect>& rects, double scale);

}  // namespace morvane
