#pragma once
// A read-only view of an RGBA frame: rows top to bottom, width * 4 bytes each, no padding.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/screen.hpp"

namespace morvane {

struct FrameView {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  FrameView() = default;
  FrameView(const std::uint8_t* pixels, std::uint32_t width_px, std::uint32_t height_rows)
      : rgba(pixels), width(width_px), height(height_rows) {}
  // Refuses an image whose buffer is shorter than its size says: reading it would run past the end.
  FrameView(const RgbaImage& image)  // NOLINT(google-explicit-constructor): frames are handed over as images
      : rgba(image.pixels.data()), width(image.width), height(image.height) {
    if (image.pixels.size() < byte_count()) {
      throw std::invalid_argument("frame buffer holds " + std::to_string(image.pixels.size()) +
                                  " bytes, " + std::to_string(byte_count()) + " expected");
    }
  }

  std::size_t row_bytes() const { return std::size_t{width} * 4; }
  std::size_t byte_count() const { return row_bytes() * height; }
  const std::uint8_t* row(std::uint32_t y) const { return rgba + row_bytes() * y; }
  // The top `rows` rows of this frame (all of them when rows >= height).
  FrameView top(std::uint32_t rows) const { return {rgba, width, rows < height ? rows : height}; }
};

}  // namespace morvane
