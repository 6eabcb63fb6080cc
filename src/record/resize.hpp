#pragma once
// Scaling RGBA frames down for recording: a separable triangle filter whose support widens with the
// ratio, so every source pixel counts (a two-tap bilinear filter at 50 % or less skips pixels and makes
// text shimmer). The weights for a size pair are computed once and reused for every frame.
#include <cstdint>
#include <vector>

#include "base/image.hpp"

namespace morvane {

class FrameResizer {
 public:
  FrameResizer(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t dst_width, std::uint32_t dst_height);
  // `src` must have the source size; `dst` is resized to the destination size, re-using its storage.
  void resize(const RgbaImage& src, RgbaImage& dst);

  struct Taps {
    std::uint32_t first = 0;           // first source pixel
    std::vector<std::int32_t> weights;  // fixed point, summing to 1 << 14
  };
  // One output pixel's taps along an axis: a triangle centred on the output pixel's centre mapped into
  // the source, of radius max(1, source / destination) source pixels, clipped to the image.
  static std::vector<Taps> axis_taps(std::uint32_t src, std::uint32_t dst);

 private:
  std::uint32_t sw_, sh_, dw_, dh_;
  std::vector<Taps> x_taps_, y_taps_;
  std::vector<std::uint16_t> rows_;  // horizontally filtered rows, × 256 for precision
  std::vector<std::int32_t> acc_;    // one output row's sums
};

}  // namespace morvane
