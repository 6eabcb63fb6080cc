#pragma once
// Converting a display's 32-bit pixels to straight RGBA with opaque alpha.
#include <cstddef>
#include <cstdint>

namespace morvane {

// Where the channels of one 32-bit display pixel sit, read as a number in the display's byte order.
struct PixelLayout {
  std::uint32_t red_mask = 0x00FF0000;
  std::uint32_t green_mask = 0x0000FF00;
  std::uint32_t blue_mask = 0x000000FF;
  bool msb_first = false;  // the display sends the most significant byte first
};

// True when each mask is 8 contiguous bits on a byte boundary (the only layout of 32-bit visuals in use).
bool pixel_layout_supported(const PixelLayout& layout);

// Converts `height` rows of `width` pixels from `src` (rows `src_stride` bytes apart) to RGBA rows without
// padding at `dst`; alpha is set to 255 whatever the fourth byte holds.
void convert_to_rgba(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width, std::uint32_t height,
                     const PixelLayout& layout, std::uint8_t* dst);

}  // namespace morvane
