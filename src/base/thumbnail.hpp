#pragma once
// Thumbnails: at most 560 pixels wide, scaled by area averaging.
#include <cstdint>
#include <utility>

#include "base/image.hpp"

namespace morvane {

inline constexpr std::uint32_t kThumbnailMaxWidth = 560;

// An image up to 560 wide keeps its size; a wider one becomes 560 × round(h × 560 / w) (single
// precision), at least 1 high.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

RgbaImage make_thumbnail(const RgbaView& image);

// Area-averaging resize to any smaller or equal size (colour weighted by alpha, so transparent pixels
// lend no colour).
RgbaImage resize_area(const RgbaView& image, std::uint32_t width, std::uint32_t height);

}  // namespace morvane
