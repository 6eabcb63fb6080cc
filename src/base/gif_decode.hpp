#pragma once
// A GIF as one still image: its first frame on the logical screen, straight-alpha RGBA, transparent where
// that frame does not reach or marks a pixel transparent (what a reader expects of "copy this picture").
#include <cstdint>
#include <span>

#include "base/image.hpp"

namespace morvane {

// Throws std::runtime_error with giflib's cause; decoded pixels are limited to kMaxDecodedBytes.
RgbaImage decode_gif_first_frame(std::span<const std::uint8_t> bytes);

}  // namespace morvane
