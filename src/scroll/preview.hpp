#pragma once
// The live preview of a running scrolling capture: the newest two screens' worth of stitched rows, shrunk
// with a box filter to fit 280 x 120 and never enlarged.
#include <cstdint>
#include <optional>

#include "base/image.hpp"
#include "scroll/stitcher.hpp"

namespace morvane {

inline constexpr float kPreviewMaxWidth = 280.0f;
inline constexpr float kPreviewMaxHeight = 120.0f;

struct PreviewSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PreviewSize&, const PreviewSize&) = default;
};

// The size of a width x rows source in the preview box (single precision, rounded half away from zero,
// at least 1 x 1).
PreviewSize preview_size(std::uint32_t width, std::uint32_t rows);

// Each target pixel is the mean of the source pixels it covers, partly covered ones weighted by the
// covered fraction. `rgba` holds width x rows pixels.
RgbaImage box_downscale(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t rows, PreviewSize target);

// The preview image of the stitcher's last min(2 x first frame height, height) rows (at least 1); nullopt
// when the stitched image is empty.
std::optional<RgbaImage> scroll_preview(const ScrollStitcher& stitcher);

}  // namespace morvane
