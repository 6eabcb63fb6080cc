/*
 * Converts 32-bit display pixels to RGBA by finding from each channel mask which memory byte holds
 * that channel. The default little-endian layout with red mask 0x00FF0000 uses a fixed-shift loop.
 * Every other layout copies bytes by index, and relies on pixel_layout_supported having accepted
 * its masks.
 */
#include "base/pixels.hpp"

#include <cstring>

namespace morvane {

namespace {

// Gives 0, 8, 16 or 24 for a mask that is exactly one whole byte and -1 for anything else. For
// example, 0x0000FF00 gives 8 and 0x00FFFF00 gives -1.
int byte_shift(std::uint32_t mask) {
  for (int shift = 0; shift <= 24; shift += 8)
    if (mask == (0xFFu << shift)) return shift;
  return -1;
}

// The common case (little-endian BGRX): a fixed-shift loop over distinct buffers that the compiler vectorises.
void convert_bgrx_row(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, src + std::size_t{i} * 4, 4);
    // On a little-endian host v reads as 0xXXRRGGBB. Red moves to the low byte, green stays, blue
    // moves to bits 16 to 23 and alpha is forced to 0xFF, so the bytes land in memory as R, G, B,
    // 255.
    const std::uint32_t out = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
    std::memcpy(dst + std::size_t{i} * 4, &out, 4);
  }
}

void convert_bgrx(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* dst) {
  const std::size_t dst_stride = static_cast<std::size_t>(width) * 4;
  // src_stride is a size_t, so row * src_stride is computed in size_t.
  for (std::uint32_t row = 0; row < height; ++row) convert_bgrx_row(src + row * src_stride, dst + row * dst_stride, width);
}

}  // namespace

bool pixel_layout_supported(const PixelLayout& layout) {
  const int r = byte_shift(layout.red_mask), g = byte_shift(layout.green_mask), b = byte_shift(layout.blue_mask);
  return r >= 0 && g >= 0 && b >= 0 && r != g && g != b && r != b;
}

void convert_to_rgba(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width, std::uint32_t height,
                     const PixelLayout& layout, std::uint8_t* dst) {
  // Only the exact default masks with least-significant-byte-first order take the fast path. Any
  // other layout goes through the indexed loop below.
  if (!layout.msb_first && layout.red_mask == 0x00FF0000 && layout.green_mask == 0x0000FF00 &&
      layout.blue_mask == 0x000000FF) {
    convert_bgrx(src, src_stride, width, height, dst);
    return;
  }
  // Byte positions of each channel within the pixel as it lies in memory.
  auto position = [&](std::uint32_t mask) {
    // For example, red mask 0x00FF0000 gives byte 2 when least significant first and byte 1 when
    // most significant first.
    const int shift = byte_shift(mask) / 8;
    return layout.msb_first ? 3 - shift : shift;
  };
  const int r = position(layout.red_mask), g = position(layout.green_mask), b = position(layout.blue_mask);
  const std::size_t dst_stride = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* s = src + row * src_stride;
    std::uint8_t* d = dst + row * dst_stride;
    for (std::uint32_t i = 0; i < width; ++i, s += 4, d += 4) {
      // The fourth source byte is never read.
      d[0] = s[r];
      d[1] = s[g];
      d[2] = s[b];
      d[3] = 0xFF;
    }
  }
}

}  // namespace morvane
