#pragma once
// Reading a capture file as an image: its size from the header alone (pins), or all of it decoded
// (clipboard; a GIF is its first frame). The codec follows the file's extension; when that codec cannot read the bytes, the format
// is recognised from the content, since the editor writes PNG bytes over an edited JPEG capture.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/image.hpp"

namespace morvane {

std::optional<ImageFormat> image_format_of_extension(std::string_view path);
std::optional<ImageFormat> image_format_of_content(std::span<const std::uint8_t> head);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size from the header of an open file, without decoding pixels. Throws std::runtime_error with the
// cause of the extension's codec.
ImageSize read_image_size(int fd, std::string_view path);

// The whole image as 8-bit RGBA; pixel buffers beyond kMaxDecodedBytes are refused before allocating.
// Throws std::runtime_error with the cause of the extension's codec.
RgbaImage decode_image_file(int fd, std::string_view path);

// Image bytes that a page sent, by their content alone, under the same pixel limit. Throws
// std::runtime_error with the codec's cause.
RgbaImage decode_image_bytes(std::span<const std::uint8_t> bytes);

}  // namespace morvane
