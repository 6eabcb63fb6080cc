/*
 * Tests the image codecs and helpers: PNG round trips, JPEG encoding and decoding, strided
 * RgbaView input, area-average resizing, thumbnails and base64. make_image builds test pictures
 * from a seed, so every run sees the same pixels. Several checks compare encoder output byte for
 * byte, so they rely on each encoder giving the same bytes for the same input.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <random>
#include <string>

#include "base/base64.hpp"
#include "base/command_error.hpp"
#include "base/jpeg.hpp"
#include "base/png.hpp"
#include "base/thumbnail.hpp"

namespace morvane {
namespace {

// Returns the message that base64_decode_checked throws, or an empty string when the text decodes.
std::string error_of_base64(std::string_view text) {
  try {
    base64_decode_checked(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Builds a w×h RGBA image from a seeded mt19937. The image is split into 16×16 tiles of three
// zones chosen by (x/16 + y/16) % 3. Zone 0 is flat, zone 1 has red following x, and zone 2 has
// random red and alpha. Green follows y outside zone 0, and blue is x^y everywhere.
RgbaImage make_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::mt19937 rng(seed);
  // Flat areas, gradients and noise, so every filter and the run-length paths are used.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 4];
      // For example, pixel (20, 5) lies in tile column 1, row 0, so it is in zone 1.
      const int zone = (x / 16 + y / 16) % 3;
      p[0] = zone == 0 ? 200 : zone == 1 ? static_cast<std::uint8_t>(x) : static_cast<std::uint8_t>(rng());
      p[1] = zone == 0 ? 30 : static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = zone == 2 ? static_cast<std::uint8_t>(rng()) : 255;
    }
  return img;
}

// Every filter at levels 1, 2, 6 and 12 must give back identical pixels, for sizes from a single
// pixel up to 2000×700.
TEST(Png, EncodesLosslesslyWithEveryFilterAndStripCount) {
  const RgbaImage images[] = {make_image(1, 1, 1), make_image(7, 3, 2), make_image(613, 411, 3),
                              make_image(2000, 700, 4)};
  for (const RgbaImage& img : images) {
    for (auto filter : {PngRowFilter::kNone, PngRowFilter::kSub, PngRowFilter::kUp, PngRowFilter::kPaeth,
                        PngRowFilter::kAdaptive}) {
      for (int level : {1, 2, 6, 12}) {
        PngEncodeOptions options;
        options.filter = filter;
        options.level = level;
        const auto bytes = encode_png(img, options);
        const RgbaImage back = decode_png(bytes);
        ASSERT_EQ(back.width, img.width);
        ASSERT_EQ(back.height, img.height);
        EXPECT_TRUE(back.pixels == img.pixels) << img.width << "x" << img.height << " filter "
                                               << static_cast<int>(filter) << " level " << level;
      }
    }
  }
}

TEST(Png, RefusesImagesItCannotEncodeWithTheStepInTheText) {
  auto message = [](const RgbaImage& img) {
    try {
      encode_png(img);
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // RgbaImage{} has no pixels. A 2×2 image needs 2*2*4 = 16 bytes, so a 15-byte buffer is refused
  // with both counts in the message.
  EXPECT_EQ(message(RgbaImage{}), "png encode failed: image has no pixels");
  EXPECT_EQ(message(RgbaImage{2, 2, std::vector<std::uint8_t>(15)}),
            "png encode failed: pixel buffer holds 15 bytes, expected 16");
}

// A region of a bigger image, read in place through its stride, encodes and scales as its own rows would.
TEST(Codecs, AViewIsReadWhereItsRowsLie) {
  const RgbaImage big = make_image(50, 40, 11);
  const std::size_t stride = 50 * 4;
  struct Case {
    const char* name;
    std::uint32_t x, y, w, h;
  } cases[] = {{"whole image", 0, 0, 50, 40},
               {"inner region", 7, 5, 30, 20},
               {"ends at the buffer's last byte", 20, 30, 30, 10},
               {"one column", 49, 0, 1, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte offset of the region's top-left pixel: a region at (7, 5) starts at (5*50 + 7)*4 =
    // 1028. The view's size runs from there to the end of the buffer, so the "last byte" case ends
    // exactly at it.
    const std::size_t offset = (std::size_t{c.y} * 50 + c.x) * 4;
    const RgbaView view{big.pixels.data() + offset, c.w, c.h, stride, big.pixels.size() - offset};
    RgbaImage packed{c.w, c.h, {}};
    // Copies the region's rows into a tightly packed image, used as the reference for the view.
    for (std::uint32_t y = c.y; y < c.y + c.h; ++y) {
      const auto row = big.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * 50 + c.x) * 4);
      packed.pixels.insert(packed.pixels.end(), row, row + c.w * 4);
    }
    const auto png = encode_png(view);
    EXPECT_TRUE(decode_png(png).pixels == packed.pixels);
    // The PNG and JPEG bytes made from the view must equal those made from the packed copy, so the
    // encoders read w*4 bytes per row and step by the stride.
    EXPECT_EQ(png, encode_png(packed));
    EXPECT_EQ(encode_jpeg(view, 90), encode_jpeg(packed, 90));
    const std::uint32_t half_w = std::max(1u, c.w / 2), half_h = std::max(1u, c.h / 2);
    EXPECT_TRUE(resize_area(view, half_w, half_h).pixels == resize_area(packed, half_w, half_h).pixels);
    // No region is wider than 50, well under the thumbnail width of 560, so the thumbnail keeps
    // the region's pixels as they are.
    EXPECT_TRUE(make_thumbnail(view).pixels == packed.pixels);  // narrow enough to keep its size
  }
}

TEST(Codecs, AViewWhoseRowsRunPastItsMemoryIsRefused) {
  const RgbaImage big = make_image(50, 40, 12);
  // The last row starts 19 strides in and needs 30*4 = 120 bytes, so 200*19 + 120 = 3920 bytes are
  // needed.
  const std::size_t needed = 200 * 19 + 30 * 4;  // 20 rows of 30 pixels, 200 bytes apart
  auto png_error = [](const RgbaView& view) {
    try {
      encode_png(view);
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  auto jpeg_error = [](const RgbaView& view) {
    try {
      encode_jpeg(view, 90);
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // One byte short of that is refused by both encoders and both resizers.
  const RgbaView short_of_one{big.pixels.data(), 30, 20, 200, needed - 1};
  EXPECT_EQ(png_error(short_of_one), "png encode failed: pixel buffer holds 3919 bytes, expected 3920");
  EXPECT_EQ(jpeg_error(short_of_one), "jpeg encode failed: pixel buffer does not match the image size");
  EXPECT_THROW(make_thumbnail(short_of_one), std::invalid_argument);
  EXPECT_THROW(resize_area(short_of_one, 10, 10), std::invalid_argument);
  // A stride of 119 is less than a row's 120 bytes, so rows would overlap. The PNG message names
  // both numbers.
  const RgbaView overlapping_rows{big.pixels.data(), 30, 20, 119, big.pixels.size()};
  EXPECT_EQ(png_error(overlapping_rows), "png encode failed: row stride 119 is below the row's 120 bytes");
  EXPECT_EQ(jpeg_error(overlapping_rows), "jpeg encode failed: pixel buffer does not match the image size");
  // With exactly the needed bytes, the PNG encode succeeds.
  EXPECT_EQ(png_error(RgbaView{big.pixels.data(), 30, 20, 200, needed}), "no error");
}

TEST(Png, DecodeRejectsDamagedData) {
  auto bytes = encode_png(make_image(40, 40, 5));
  // Half the data, one flipped byte in the middle and three unrelated bytes must each throw.
  EXPECT_THROW(decode_png(std::span(bytes).first(bytes.size() / 2)), std::runtime_error);
  bytes[bytes.size() / 2] ^= 0xFF;
  EXPECT_THROW(decode_png(bytes), std::runtime_error);
  const std::vector<std::uint8_t> garbage = {1, 2, 3};
  EXPECT_THROW(decode_png(garbage), std::runtime_error);
}

TEST(Png, DataUrlIsBase64OfTheBytes) {
  const RgbaImage img = make_image(3, 2, 6);
  const std::string url = png_data_url(img);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  auto bytes = base64_decode(url.substr(prefix.size()));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(decode_png(*bytes).pixels == img.pixels);
}

TEST(Jpeg, QualityIsClampedAndAlphaIsDroppedNotBlended) {
  RgbaImage img = make_image(64, 48, 7);
  // Quality is clamped into 1..100, so 0 encodes as 1 and 200 as 100. 90 and 100 give different
  // bytes, which shows the value is used.
  EXPECT_EQ(encode_jpeg(img, 0), encode_jpeg(img, 1));
  EXPECT_EQ(encode_jpeg(img, 200), encode_jpeg(img, 100));
  EXPECT_NE(encode_jpeg(img, 90), encode_jpeg(img, 100));

  // A fully transparent red image stays red.
  RgbaImage red{16, 16, {}};
  // 256 pixels of 230,20,20 with alpha 0 fill the 16×16 image.
  for (int i = 0; i < 256; ++i) red.pixels.insert(red.pixels.end(), {230, 20, 20, 0});
  const auto bytes = encode_jpeg(red, 90);
  tjhandle h = tjInitDecompress();
  int w = 0, hh = 0, sub = 0, cs = 0;
  ASSERT_EQ(tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &hh, &sub, &cs), 0);
  tjDestroy(h);
  EXPECT_EQ(cs, TJCS_YCbCr);  // three colour components, no alpha
  EXPECT_EQ(sub, TJSAMP_420);
  const RgbaImage back = decode_jpeg(bytes);
  ASSERT_EQ(back.width, 16u);
  // JPEG is lossy, so red and green may come back within 4 of the input. The decoded alpha is 255.
  EXPECT_NEAR(back.pixels[0], 230, 4);
  EXPECT_NEAR(back.pixels[1], 20, 4);
  EXPECT_EQ(back.pixels[3], 255);
  try {
    encode_jpeg(RgbaImage{}, 90);
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()), "jpeg encode failed: image has no pixels");
  }
  // Three bytes that do not make a whole JPEG are refused.
  EXPECT_THROW(decode_jpeg(std::vector<std::uint8_t>{0xFF, 0xD8, 0x00}), std::runtime_error);
}

// An image wider than 560 is scaled to width 560. Its height is h*560/w rounded half away from
// zero, and never less than 1. For example, 1920×1080 gives 315, and 3000×2 gives 0.37, which
// becomes 1. An image no wider than 560 keeps its size, even when it is tall, as 560×900 shows.
TEST(Thumbnail, SizeRule) {
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {
      {1920, 1080, 560, 315}, {560, 900, 560, 900}, {561, 1, 560, 1}, {3000, 2, 560, 1},
      {1, 1, 1, 1},           {3840, 2160, 560, 315}, {1000, 3, 560, 2},  // 1.68 rounds to 2
      {2000, 5, 560, 1},      // 1.4 rounds to 1
      {1120, 5, 560, 3},      // 2.5 rounds away from zero
  };
  for (const auto& c : cases) {
    const auto [tw, th] = thumbnail_size(c.w, c.h);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
  const RgbaImage big = make_image(1920, 1080, 8);
  const RgbaImage t = make_thumbnail(big);
  EXPECT_EQ(t.width, 560u);
  EXPECT_EQ(t.height, 315u);
  EXPECT_EQ(t.pixels.size(), 560u * 315u * 4u);
  const RgbaImage small = make_image(300, 200, 9);
  // The image is 300 wide, under 560, so the thumbnail has the same pixels.
  EXPECT_TRUE(make_thumbnail(small).pixels == small.pixels);
}

TEST(Thumbnail, AreaAverageWeighsByCoverageAndAlpha) {
  // 3 pixels to 2: each output covers one and a half inputs.
  RgbaImage row{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
  // Output pixel 0 covers all of input 0 and half of input 1.
  RgbaImage out = resize_area(row, 2, 1);
  EXPECT_EQ(out.pixels[0], 30);   // (0 + 0.5 * 90) / 1.5
  EXPECT_EQ(out.pixels[4], 150);  // (0.5 * 90 + 180) / 1.5
  EXPECT_EQ(out.pixels[3], 255);
  // A transparent pixel lends no colour.
  RgbaImage pair{2, 1, {255, 0, 0, 255, 0, 0, 255, 0}};
  // Colour is weighted by alpha, so the transparent blue pixel adds no blue. Alpha itself averages
  // (255 + 0)/2 = 127.5, which rounds to 128.
  out = resize_area(pair, 1, 1);
  EXPECT_EQ(out.pixels[0], 255);
  EXPECT_EQ(out.pixels[2], 0);
  EXPECT_EQ(out.pixels[3], 128);
}

// Encoding uses the standard alphabet with '=' padding. Decoding refuses missing padding, symbols
// outside the alphabet, padding in the middle, spaces, and a last symbol that leaves unused bits
// set ("Zh==", "Zm9=").
TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.plain.begin(), c.plain.end());
    EXPECT_EQ(base64_encode(bytes), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), bytes) << c.encoded;
  }
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zm=v", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9v"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
  // Each error names the offset of the bad symbol, or the length that is not a multiple of 4.
  EXPECT_EQ(error_of_base64("Zm9v!A=="), "invalid symbol at offset 4");
  EXPECT_EQ(error_of_base64("Zh=="), "invalid last symbol at offset 1");
  EXPECT_EQ(error_of_base64("Zg="), "invalid length 3: not a multiple of 4");
}

}  // namespace
}  // namespace morvane
