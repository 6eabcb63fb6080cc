// Sizes from headers and full decodes of capture files, by extension with the content as fallback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "actions/capture_image.hpp"
#include "actions_fixture.hpp"
#include "base/jpeg.hpp"
#include "base/png.hpp"

namespace morvane::test {
namespace {

std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

class CaptureImage : public ::testing::Test, public ActionsFixture {
 protected:
  UniqueFd open(const fs::path& file) { return UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)); }
  ImageSize size_of(const fs::path& file) { return read_image_size(open(file).get(), file.string()); }
  std::string decode_error(const fs::path& file) {
    try {
      decode_image_file(open(file).get(), file.string());
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(CaptureImage, SizesComeFromHeadersOfEachFormat) {
  const RgbaImage image{40, 25, std::vector<std::uint8_t>(40 * 25 * 4, 90)};
  write_bytes(captures / "p.png", as_text(encode_png(image)));
  write_bytes(captures / "j.JPEG", as_text(encode_jpeg(image, 80)));
  write_bytes(captures / "huge.png", png_header_only(100000, 70000));
  for (const fs::path& file : {captures / "p.png", captures / "j.JPEG"}) {
    const ImageSize size = size_of(file);
    EXPECT_EQ(size.width, 40u) << file;
    EXPECT_EQ(size.height, 25u) << file;
  }
  EXPECT_EQ(size_of(captures / "huge.png").width, 100000u);  // no pixels are touched for a size

  // Each codec's own bytes under the other's name: recognised from the content.
  write_bytes(captures / "swapped.png", as_text(encode_jpeg(image, 80)));
  write_bytes(captures / "swapped.jpg", as_text(encode_png(image)));
  EXPECT_EQ(size_of(captures / "swapped.png").height, 25u);
  EXPECT_EQ(decode_image_file(open(captures / "swapped.jpg").get(), "swapped.jpg").pixels, image.pixels);
  // Bytes of no image: the extension's codec speaks.
  write_bytes(captures / "text.jpg", "plain text, long enough to read");
  EXPECT_THROW(size_of(captures / "text.jpg"), std::runtime_error);
  EXPECT_NE(decode_error(captures / "text.jpg"), "");
}

TEST_F(CaptureImage, ADecompressionBombIsRefusedByItsHeader) {
  // 12,000 x 12,000 RGBA needs 576,000,000 bytes: over the limit. The body is empty, so only a check on
  // the header can give the limit's message rather than a data error.
  write_bytes(captures / "bomb.png", png_header_only(12000, 12000));
  EXPECT_EQ(decode_error(captures / "bomb.png"), "image is too large to decode");
  write_bytes(captures / "wide.png", png_header_only(0xFFFFFFF0u / 4, 2));  // overflows 32-bit arithmetic
  EXPECT_EQ(decode_error(captures / "wide.png"), "image is too large to decode");
}

}  // namespace
}  // namespace morvane::test
