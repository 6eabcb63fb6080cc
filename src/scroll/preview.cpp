/*
 * Builds the live preview of a scrolling capture from the newest rows of the stitched image.
 * `cells` turns one axis into per-target-cell lists of source cells with covered lengths.
 * `box_downscale` applies those lists, first down the rows and then across the columns.
 * `preview_size` picks a target that fits the preview box without enlarging. `scroll_preview`
 * picks the rows and chains the steps together.
 */
#include "scroll/preview.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {
namespace {

// The source cells a target cell covers along one axis, with the covered length of each.
struct Tap {
  std::uint32_t source = 0;
  double weight = 0;
};
struct Cell {
  std::vector<Tap> taps;
  double total = 0;
};

std::vector<Cell> cells(std::uint32_t source_len, std::uint32_t target_len) {
  std::vector<Cell> out(target_len);
  // Source cells per target cell. For example, 5 source rows into 2 give 2.5: cell 0 takes rows 0
  // and 1 whole and half of row 2, and cell 1 takes the other half of row 2 plus rows 3 and 4.
  const double step = static_cast<double>(source_len) / target_len;
  for (std::uint32_t i = 0; i < target_len; ++i) {
    const double begin = i * step;
    // The last cell ends exactly at source_len, so rounding in (i + 1) * step can neither drop nor
    // overshoot the final source cell.
    const double end = i + 1 == target_len ? static_cast<double>(source_len) : (i + 1) * step;
    const auto first = static_cast<std::uint32_t>(std::floor(begin));
    // The ceiling of `end` may pass source_len through rounding, so it is clamped to stay inside
    // the source.
    const auto last = std::min(source_len, static_cast<std::uint32_t>(std::ceil(end)));
    for (std::uint32_t s = first; s < last; ++s) {
      const double covered = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
      if (covered <= 0) continue;
      out[i].taps.push_back({s, covered});
      out[i].total += covered;
    }
  }
  return out;
}

}  // namespace

PreviewSize preview_size(std::uint32_t width, std::uint32_t rows) {
  // A zero side yields the default 0 x 0 size, which box_downscale turns into an empty image.
  if (width == 0 || rows == 0) return {};
  // The scale is capped at 1, so the preview is never enlarged. For example, 1920 x 240 gives
  // min(0.1458, 0.5, 1), which is 280 x 35.
  const float s = std::min({kPreviewMaxWidth / static_cast<float>(width), kPreviewMaxHeight / static_cast<float>(rows),
                            1.0f});
  const auto side = [s](std::uint32_t n) {
    // Keeps a very thin side at least one pixel wide.
    return static_cast<std::uint32_t>(std::max(1L, std::lround(static_cast<float>(n) * s)));
  };
  return {side(width), side(rows)};
}

RgbaImage box_downscale(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows, PreviewSize target) {
  RgbaImage out{target.width, target.height, {}};
  if (width == 0 || rows == 0 || target.width == 0 || target.height == 0) return out;
  const std::vector<Cell> across = cells(width, target.width);
  const std::vector<Cell> down = cells(rows, target.height);
  out.pixels.resize(std::size_t{target.width} * target.height * 4);
  // Rows first: each target row sums its source rows into one line of the full width, which the columns
  // then reduce; the source is read once, in order.
  std::vector<double> line(std::size_t{width} * 4);
  for (std::uint32_t ty = 0; ty < target.height; ++ty) {
    std::fill(line.begin(), line.end(), 0.0);
    for (const Tap& tap : down[ty].taps) {
      const std::uint8_t* src = rgba + std::size_t{tap.source} * width * 4;
      for (std::size_t i = 0; i < line.size(); ++i) line[i] += tap.weight * src[i];
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{ty} * target.width * 4;
    for (std::uint32_t tx = 0; tx < target.width; ++tx) {
      // Each total is the covered length along its axis, so dividing the weighted sum by their
      // product gives the mean.
      const double area = down[ty].total * across[tx].total;
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (const Tap& tap : across[tx].taps) sum += tap.weight * line[std::size_t{tap.source} * 4 + c];
        dst[std::size_t{tx} * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum / area), 0L, 255L));
      }
    }
  }
  return out;
}

std::optional<RgbaImage> scroll_preview(const ScrollStitcher& stitcher) {
  if (stitcher.width == 0 || stitcher.height == 0) return std::nullopt;
  const std::uint64_t two_screens = std::uint64_t{stitcher.first_frame_height} * 2;
  // The doubling is done in 64 bits so it cannot overflow. The row count is capped at the image
  // height and kept at least 1.
  const auto rows = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(two_screens, stitcher.height)));
  // Starts height - rows rows down, so the slice is the bottom, newest part of the image.
  const std::uint8_t* newest = stitcher.image.data() + std::size_t{stitcher.height - rows} * stitcher.width * 4;
  return box_downscale(newest, stitcher.width, rows, preview_size(stitcher.width, rows));
}

}  // namespace morvane
