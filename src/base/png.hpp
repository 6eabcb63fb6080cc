#pragma once
// PNG: our own encoder (row filters, then one libdeflate pass) and a libpng decoder.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/image.hpp"

namespace morvane {

enum class PngRowFilter : std::uint8_t {
  kNone = 1,
  kSub = 2,
  kUp = 3,
  kPaeth = 4,
  kAdaptive = 5,  // per row, the filter with the smallest sum of absolute differences
};

// The settings chosen by bench/png_bench.cpp for screenshots: fast, and files within a few per cent of
// libpng's default.
inline constexpr int kPngDefaultLevel = 2;

struct PngEncodeOptions {
  int level = kPngDefaultLevel;  // libdeflate level 1..12
  PngRowFilter filter = PngRowFilter::kAdaptive;
};

// 8-bit RGBA PNG, read where the pixels lie. Throws CommandError "png encode failed: <cause>".
std::vector<std::uint8_t> encode_png(const RgbaView& image, const PngEncodeOptions& options = {});

// Any PNG as 8-bit RGBA. Throws std::runtime_error with the cause; decoded pixels are limited to
// kMaxDecodedBytes.
RgbaImage decode_png(std::span<const std::uint8_t> bytes);

inline constexpr std::uint64_t kMaxDecodedBytes = 536'870'912;

}  // namespace morvane

namespace morvane {

// "data:image/png;base64," followed by the standard base64 of the bytes.
std::string png_data_url_of(std::span<const std::uint8_t> png_bytes);
// The same of encode_png's bytes; encode_png's error when it fails.
std::string png_data_url(const RgbaView& image);

}  // namespace morvane
