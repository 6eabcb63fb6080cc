#include "base/gif_decode.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/png.hpp"

namespace morvane {
namespace {

int append(GifFileType* gif, const GifByteType* data, int size) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out.insert(out.end(), data, data + size);
  return size;
}

struct Frame {
  int left, top, width, height;
  int transparent;  // -1: none
  bool interlaced;
  std::vector<GifByteType> indices;  // rows in display order
};

// A GIF of a 4 x 3 screen with the palette red, green, blue, black, written by giflib itself.
std::vector<std::uint8_t> gif_of(const std::vector<Frame>& frames, int screen_w = 4, int screen_h = 3) {
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append, &error);
  EXPECT_TRUE(gif);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, screen_w, screen_h, 2, 0, map), GIF_OK);
  for (const Frame& f : frames) {
    if (f.transparent >= 0) {
      const GifByteType gce[4] = {0x01, 10, 0, static_cast<GifByteType>(f.transparent)};
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr), GIF_OK);
    std::vector<int> order;
    if (f.interlaced) {
      for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = first; y < f.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifByteType> row(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
      EXPECT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
    }
  }
  GifFreeMapObject(map);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

std::array<int, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(GifDecode, TheFirstFrameOnItsScreenTransparentWhereItDoesNotDraw) {
  constexpr std::array<int, 4> kClear{0, 0, 0, 0}, kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255};
  const std::array<std::array<int, 4>, 4> colour = {kRed, {0, 255, 0, 255}, {0, 0, 255, 255}, kBlack};
  // The first frame covers 2 x 5 at (1, 1) of a 4 x 6 screen, index 3 transparent; five rows, so an
  // interlaced frame sends them out of order (0, 4, 2, 1, 3). The second frame, full and black, is not read.
  const std::vector<GifByteType> rows = {0, 3, 1, 2, 2, 1, 0, 0, 1, 3};
  const Frame second{0, 0, 4, 6, -1, false, std::vector<GifByteType>(24, 3)};
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    const RgbaImage image = decode_gif_first_frame(gif_of({{1, 1, 2, 5, 3, interlaced, rows}, second}, 4, 6));
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 6u);
    for (std::uint32_t y = 0; y < 6; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 5;
        const int index = inside ? rows[(y - 1) * 2 + (x - 1)] : 3;
        EXPECT_EQ(pixel(image, x, y), index == 3 ? kClear : colour[index]) << x << "," << y;
      }
  }
  // Without a transparent index, black is black; a frame reaching past the screen is cut at its edge.
  const RgbaImage cut = decode_gif_first_frame(gif_of({{2, 0, 3, 1, -1, false, {3, 0, 1}}}));
  EXPECT_EQ(pixel(cut, 2, 0), kBlack);
  EXPECT_EQ(pixel(cut, 3, 0), kRed);
}

TEST(GifDecode, DamagedOrHugeFilesAreRefusedWithTheCause) {
  const std::vector<std::uint8_t> whole = gif_of({{0, 0, 4, 3, -1, false, std::vector<GifByteType>(12, 1)}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // giflib's own text where null
  };
  std::vector<std::uint8_t> huge = whole;
  huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;  // 65535 x 65535: past the pixel limit
  std::vector<std::uint8_t> no_image(whole.begin(), whole.begin() + 13 + 12);  // header and palette only
  no_image.push_back(';');
  const Case cases[] = {
      {"not a GIF", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {"cut in the pixels", std::vector<std::uint8_t>(whole.begin(), whole.end() - 6), nullptr},
      {"no image before the end", no_image, "GIF file has no image"},
      {"too large", huge, "image is too large to decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decode_gif_first_frame(c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_STRNE(e.what(), "");
      if (c.error) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

}  // namespace
}  // namespace morvane
