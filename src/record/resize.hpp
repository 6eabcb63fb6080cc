#pragma once
// Scaling RGBA frames down for recording: a separable triangle filter whose support widens with the
// ratio, so every source pixel counts (a two-tap bilinear filter at 50 % or less skips pixels and makes
// text shimmer). The weights for a size pair are computed once and reused for every frame.
//
// One output row at a time: its source rows are blended into one row of the source's width (the
// vertical pass, contiguous and the same weight across the row), and that row is filtered along x into
// the output (the horizontal pass). The blended row stays in the first-level cache, nothing else is
// stored between the passes, and the horizontal pass runs over output rows only, so the vertical pass,
// the cheaper one per value, does the larger share. Exact integer arithmetic: SSE2 where the compiler
// targets it, and the same sums in plain code elsewhere (and for the row tails), so both give the same
// bytes.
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
  // An axis's taps in one flat table: every output gets the same, even number of weights (zeros pad the
  // short ones), so the inner loops take them in pairs without a length per pixel.
  struct FlatTaps {
    std::uint32_t count = 0;               // weights per output, even
    std::vector<std::uint32_t> first;      // per output: first source pixel (or row)
    std::vector<std::int16_t> weights;     // count per output
  };
  static FlatTaps flatten(const std::vector<Taps>& taps, std::uint32_t src);

  void blend_rows(const RgbaImage& src, std::uint32_t out_y);
  void filter_row(std::uint8_t* out) const;

  std::uint32_t sw_, sh_, dw_, dh_;
  FlatTaps x_taps_, y_taps_;
  // The current output row's vertical blend: value × 128 per channel, sw × 4 entries and zeros after
  // them, so a pair of horizontal taps may read one pixel past the last.
  std::vector<std::int16_t> row_;
  std::vector<const std::uint8_t*> row_ptrs_;  // the source rows of the current output row
};

}  // namespace morvane
