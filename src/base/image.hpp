#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

// The image file formats the system reads and writes.
enum class ImageFormat { kPng = 1, kJpeg = 2, kGif = 3 };

// 8-bit RGBA pixels, rows top to bottom without padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, straight alpha
};

// RGBA pixels owned by someone else (an RgbaImage, a scrolling capture's buffer), read where they lie:
// rows top to bottom, `stride` bytes from the start of one row to the next. `bytes` is how much memory
// `pixels` covers, so that a reader can refuse a view whose rows would run past it. Valid while the owner
// keeps the pixels unchanged.
struct RgbaView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  std::size_t bytes = 0;

  RgbaView() = default;
  RgbaView(const std::uint8_t* data, std::uint32_t width_px, std::uint32_t height_rows, std::size_t stride_bytes,
           std::size_t covered_bytes)
      : pixels(data), width(width_px), height(height_rows), stride(stride_bytes), bytes(covered_bytes) {}
  // NOLINTNEXTLINE(google-explicit-constructor): every image reader takes owned images as views
  RgbaView(const RgbaImage& image)
      : pixels(image.pixels.data()),
        width(image.width),
        height(image.height),
        stride(std::size_t{image.width} * 4),
        bytes(image.pixels.size()) {}

  std::size_t row_bytes() const { return std::size_t{width} * 4; }
  // The bytes the rows reach: the last row need not be followed by padding.
  std::size_t needed_bytes() const { return height == 0 ? 0 : stride * (height - 1) + row_bytes(); }
  // Rows that fit their stride and lie within the memory the view covers.
  bool consistent() const { return stride >= row_bytes() && bytes >= needed_bytes(); }
  // Rows back to back: the pixels are one span of width * height * 4 bytes.
  bool packed() const { return stride == row_bytes(); }
  const std::uint8_t* row(std::uint32_t y) const { return pixels + stride * y; }
};

// The order of the colour bytes of a 32-bit screen pixel in memory; the fourth byte is not alpha.
enum class ChannelOrder { kRgbx = 1, kBgrx };

// A screen grab's pixels where the grabber keeps them, writable (a recorder draws the pointer into
// them): rows top to bottom, `stride` bytes from one row's start to the next.
struct ScreenPixels {
  std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  ChannelOrder order = ChannelOrder::kRgbx;
};

// An owned copy of the view's pixels, packed.
inline RgbaImage to_image(const RgbaView& view) {
  RgbaImage out{view.width, view.height, {}};
  out.pixels.reserve(view.row_bytes() * view.height);
  for (std::uint32_t y = 0; y < view.height; ++y)
    out.pixels.insert(out.pixels.end(), view.row(y), view.row(y) + view.row_bytes());
  return out;
}

}  // namespace morvane
