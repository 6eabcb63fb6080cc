/*
 * Lays out and converts I420 frames with libyuv. i420_layout computes where the Y, U and V planes
 * sit in one buffer, and both conversions take their plane pointers and chroma stride from it. A
 * frame written by convert_to_i420 therefore reads back in i420_to_rgba with the same offsets.
 */
#include "record/i420.hpp"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

namespace morvane {

I420Layout i420_layout(std::uint32_t width, std::uint32_t height) {
  I420Layout l;
  l.width = width;
  l.height = height;
  // Chroma sizes round up so an odd edge keeps its own chroma sample, and the widening to size_t
  // keeps the products from wrapping in 32 bits. Example: a 5 × 3 frame gives 3 × 2 chroma, U at
  // 15, V at 21, and 27 bytes in all.
  l.chroma_width = (std::size_t{width} + 1) / 2;
  l.chroma_height = (std::size_t{height} + 1) / 2;
  l.u_offset = std::size_t{width} * height;
  l.v_offset = l.u_offset + l.chroma_width * l.chroma_height;
  l.bytes = l.v_offset + l.chroma_width * l.chroma_height;
  return l;
}

void convert_to_i420(const ScreenPixels& source, std::uint8_t* frame) {
  const I420Layout l = i420_layout(source.width, source.height);
  // The Y stride is the width and the U and V strides are the chroma width, so the planes are
  // packed with no padding, exactly as i420_layout places them.
  const int w = static_cast<int>(source.width);
  const int h = static_cast<int>(source.height);
  const int stride = static_cast<int>(source.stride);
  const int cw = static_cast<int>(l.chroma_width);
  // libyuv names formats by the 32-bit value, little-endian: its "ARGB" is B, G, R, A in memory.
  if (source.order == ChannelOrder::kBgrx)
    libyuv::ARGBToI420(source.pixels, stride, frame, w, frame + l.u_offset, cw, frame + l.v_offset, cw, w, h);
  else
    libyuv::ABGRToI420(source.pixels, stride, frame, w, frame + l.u_offset, cw, frame + l.v_offset, cw, w, h);
}

RgbaImage i420_to_rgba(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height) {
  const I420Layout l = i420_layout(width, height);
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const int cw = static_cast<int>(l.chroma_width);
  // libyuv's "ABGR" is R, G, B, A in memory; alpha comes out 255.
  libyuv::I420ToABGR(frame, static_cast<int>(width), frame + l.u_offset, cw, frame + l.v_offset, cw,
                     out.pixels.data(), static_cast<int>(width) * 4, static_cast<int>(width),
                     static_cast<int>(height));
  return out;
}

}  // namespace morvane
