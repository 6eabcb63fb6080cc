#pragma once
// JPEG through libjpeg-turbo: colour as RGB (alpha dropped, not blended), the codec's default 4:2:0
// chroma subsampling.
#include <cstdint>
#include <span>
#include <vector>

#include "base/image.hpp"

namespace morvane {

// Quality 0 is used as 1 and anything above 100 as 100. Throws CommandError "jpeg encode failed: <cause>".
std::vector<std::uint8_t> encode_jpeg(const RgbaView& image, std::uint8_t quality);

// Any baseline or progressive JPEG as RGBA with alpha 255. Throws std::runtime_error with the cause.
RgbaImage decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace morvane
