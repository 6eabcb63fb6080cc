#include "base/pixels.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

TEST(Pixels, DisplayLayoutsConvertToOpaqueRgba) {
  struct Case {
    const char* name;
    PixelLayout layout;
    std::vector<std::uint8_t> pixel;  // one pixel as it lies in memory
  } cases[] = {
      {"BGRX little-endian", {0xFF0000, 0xFF00, 0xFF, false}, {0x30, 0x20, 0x10, 0x00}},
      {"RGBX little-endian", {0xFF, 0xFF00, 0xFF0000, false}, {0x10, 0x20, 0x30, 0x77}},
      {"XRGB big-endian", {0xFF0000, 0xFF00, 0xFF, true}, {0x99, 0x10, 0x20, 0x30}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pixel_layout_supported(c.layout)) << c.name;
    // Two rows of two pixels with 4 bytes of row padding; the second pixel of each row is black.
    std::vector<std::uint8_t> src(2 * 12, 0);
    for (int row = 0; row < 2; ++row) std::copy(c.pixel.begin(), c.pixel.end(), src.begin() + row * 12);
    std::vector<std::uint8_t> dst(16, 0xEE);
    convert_to_rgba(src.data(), 12, 2, 2, c.layout, dst.data());
    const std::vector<std::uint8_t> expected = {0x10, 0x20, 0x30, 0xFF, 0, 0, 0, 0xFF,
                                                0x10, 0x20, 0x30, 0xFF, 0, 0, 0, 0xFF};
    EXPECT_EQ(dst, expected) << c.name;
  }
  EXPECT_FALSE(pixel_layout_supported({0xF800, 0x7E0, 0x1F, false}));  // 16-bit colour
  EXPECT_FALSE(pixel_layout_supported({0xFF, 0xFF, 0xFF00, false}));
}

}  // namespace
}  // namespace morvane
