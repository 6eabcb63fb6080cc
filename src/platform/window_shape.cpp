/*
 * Turns rounded rectangles in CSS pixels into rectangles of window pixels whose centres lie
 * inside: each pixel row is narrowed by the corner arc's inset, identical adjacent rows merge, and
 * shape_pixels concatenates every rectangle's runs.
 */
#include "platform/window_shape.hpp"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The first pixel whose centre is at or right of `edge`.
int first_centre_at_or_after(double edge) { return static_cast<int>(std::ceil(edge - 0.5)); }

}  // namespace

std::vector<PixelRect> rounded_rect_pixels(const ShapeRect& rect, double scale) {
  std::vector<PixelRect> out;
  const double x = rect.x * scale, y = rect.y * scale, w = rect.width * scale, h = rect.height * scale;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
    return out;
  // A non-finite scaled radius means square corners.
  const double r = std::isfinite(rect.radius * scale) ? std::clamp(rect.radius * scale, 0.0, std::min(w, h) / 2) : 0.0;
  // E.g. y 0.4, h 2: ceil(-0.1) = 0 and ceil(1.9) = 2 give rows 0 and 1, centres 0.5 and 1.5.
  const int row_begin = first_centre_at_or_after(y), row_end = first_centre_at_or_after(y + h);
  for (int row = row_begin; row < row_end; ++row) {
    const double cy = row + 0.5;
    // How far the row's ends sit inside the straight sides: only within a corner's height.
    const double dy = cy < y + r ? y + r - cy : (cy > y + h - r ? cy - (y + h - r) : 0.0);
    // Circle inset at dy from the corner's centre line: r 5, dy 3 gives 5 − 4 = 1.
    const double inset = dy > 0 ? r - std::sqrt(std::max(0.0, r * r - dy * dy)) : 0.0;
    const int left = first_centre_at_or_after(x + inset), right = first_centre_at_or_after(x + w - inset);
    if (right <= left) continue;
    // A skipped empty row breaks the run, since the next row no longer touches the previous
    // rectangle.
    if (!out.empty() && out.back().x == left && out.back().width == right - left &&
        out.back().y + out.back().height == row) {
      ++out.back().height;
    } else {
      out.push_back({left, row, right - left, 1});
    }
  }
  return out;
}

std::vector<PixelRect> shape_pixels(const std::vector<ShapeRect>& rects, double scale) {
  std::vector<PixelRect> out;
  for (const ShapeRect& r : rects) {
    const auto part = rounded_rect_pixels(r, scale);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace morvane
