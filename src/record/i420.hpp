#pragma once
// Frames as the encoder takes them: I420, that is 8-bit planar 4:2:0 (a full-size Y plane, then U and V
// at half width and height, rounded up), BT.601 limited range: ffmpeg's "yuv420p", what the video is
// encoded in. Converting in the app sends ffmpeg 1.5 bytes a pixel instead of 4 and leaves it no
// conversion pass; libyuv does it with the processor's vector instructions.
#include <cstddef>
#include <cstdint>

#include "base/image.hpp"

namespace morvane {

// Where the planes of a width × height I420 frame lie in its bytes.
struct I420Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t chroma_width = 0;   // (width + 1) / 2
  std::size_t chroma_height = 0;  // (height + 1) / 2
  std::size_t u_offset = 0;
  std::size_t v_offset = 0;
  std::size_t bytes = 0;  // the whole frame
};
I420Layout i420_layout(std::uint32_t width, std::uint32_t height);

// The screen's pixels (`source`, the fourth byte ignored) as an I420 frame of the same size at `frame`,
// which holds i420_layout(width, height).bytes.
void convert_to_i420(const ScreenPixels& source, std::uint8_t* frame);

// An I420 frame back to RGBA (alpha 255), for the recording's preview picture.
RgbaImage i420_to_rgba(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height);

}  // namespace morvane
