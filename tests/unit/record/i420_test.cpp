// Frames converted to I420 in the app: the plane layout (odd sides included), both channel orders of a
// grab, and a known picture sent through the real encoder that decodes back to its colours.
#include "record/i420.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "record/encoder.hpp"
#include "record/ffmpeg.hpp"
#include "record_test_util.hpp"

namespace morvane {
namespace {

struct Colour {
  int r, g, b;
};

// Four quadrants of saturated and grey colours, 4 bytes a pixel in `order`, the fourth byte 0 as X leaves it.
std::vector<std::uint8_t> quadrants(std::uint32_t w, std::uint32_t h, ChannelOrder order, const Colour (&c)[4]) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Colour& q = c[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(order == ChannelOrder::kBgrx ? q.b : q.r);
      p[1] = static_cast<std::uint8_t>(q.g);
      p[2] = static_cast<std::uint8_t>(order == ChannelOrder::kBgrx ? q.r : q.b);
    }
  return px;
}

constexpr Colour kColours[4] = {{230, 30, 30}, {30, 200, 40}, {40, 60, 220}, {128, 128, 128}};

// The colour at the middle of each quadrant of an RGBA picture lies within `tolerance` of what was drawn.
void expect_quadrants(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, int tolerance,
                      const std::string& what) {
  for (int q = 0; q < 4; ++q) {
    const std::uint32_t x = (q % 2 ? 3 * w : w) / 4, y = (q / 2 ? 3 * h : h) / 4;
    const std::uint8_t* p = rgba + (std::size_t{y} * w + x) * 4;
    EXPECT_NEAR(p[0], kColours[q].r, tolerance) << what << ", quadrant " << q;
    EXPECT_NEAR(p[1], kColours[q].g, tolerance) << what << ", quadrant " << q;
    EXPECT_NEAR(p[2], kColours[q].b, tolerance) << what << ", quadrant " << q;
  }
}

TEST(I420, PlanesOfEvenAndOddSides) {
  struct Case {
    std::uint32_t w, h;
    std::size_t chroma_w, chroma_h, u, v, bytes;
  } cases[] = {
      {1920, 1080, 960, 540, 2'073'600, 2'592'000, 3'110'400},
      {321, 201, 161, 101, 64'521, 80'782, 97'043},
      {1, 1, 1, 1, 1, 2, 3},
  };
  for (const auto& c : cases) {
    const I420Layout l = i420_layout(c.w, c.h);
    EXPECT_EQ(l.chroma_width, c.chroma_w) << c.w << "x" << c.h;
    EXPECT_EQ(l.chroma_height, c.chroma_h) << c.w << "x" << c.h;
    EXPECT_EQ(l.u_offset, c.u) << c.w << "x" << c.h;
    EXPECT_EQ(l.v_offset, c.v) << c.w << "x" << c.h;
    EXPECT_EQ(l.bytes, c.bytes) << c.w << "x" << c.h;
  }
}

TEST(I420, BothChannelOrdersAndPaddedRowsComeBackAsTheirColours) {
  constexpr std::uint32_t kW = 33, kH = 17;  // odd: the last chroma column and row cover one pixel
  for (ChannelOrder order : {ChannelOrder::kBgrx, ChannelOrder::kRgbx}) {
    const std::string what = order == ChannelOrder::kBgrx ? "BGRX" : "RGBX";
    const std::vector<std::uint8_t> packed = quadrants(kW, kH, order, kColours);
    // The same rows 8 bytes apart further, as a display's scanline padding leaves them.
    const std::size_t stride = kW * 4 + 8;
    std::vector<std::uint8_t> padded(stride * kH, 0xEE);
    for (std::uint32_t y = 0; y < kH; ++y)
      std::copy_n(packed.data() + std::size_t{y} * kW * 4, kW * 4, padded.data() + y * stride);
    std::vector<std::uint8_t> frame(i420_layout(kW, kH).bytes);
    convert_to_i420({padded.data(), kW, kH, stride, order}, frame.data());
    // Limited range: grey 128 is Y 126 or so, never the full-range 128 ± 1 of a JPEG-style conversion.
    const std::size_t grey = std::size_t{kH - 2} * kW + (kW - 2);
    EXPECT_NEAR(frame[grey], 126, 2) << what;
    const RgbaImage back = i420_to_rgba(frame.data(), kW, kH);
    ASSERT_EQ(back.pixels.size(), std::size_t{kW} * kH * 4);
    expect_quadrants(back.pixels.data(), kW, kH, 6, what);
    EXPECT_EQ(back.pixels[3], 255) << what;
  }
}

// The picture through the real ffmpeg with the recording's own command line (its size kept, so no
// scaler), decoded back to RGBA: each quadrant shows its colour, which says the stream's declared format,
// the planes' order and the colour matrix all agree with the encoder's.
TEST(I420, AKnownPictureThroughTheRealEncoderDecodesToItsColours) {
  test::ScratchDir dir;
  constexpr std::uint32_t kW = 64, kH = 48;
  const auto out = dir / "morvane-rec-1.mkv";
  EncodeLine line{kW, kH, kW, kH, 10, {"libx264", false}, 0, 18, out};
  auto enc = Encoder::start("ffmpeg", build_encode_args(line), FrameShape{kW, kH, 10});
  std::vector<std::uint8_t> grab = quadrants(kW, kH, ChannelOrder::kBgrx, kColours);
  auto frame = std::make_shared<std::vector<std::uint8_t>>(i420_layout(kW, kH).bytes);
  convert_to_i420({grab.data(), kW, kH, std::size_t{kW} * 4, ChannelOrder::kBgrx}, frame->data());
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(enc->push(frame, t0 + std::chrono::milliseconds(100 * i)), FrameQueue::Offer::kAccepted);
  const auto result = enc->finish();
  ASSERT_TRUE(result.status.success()) << encoder_exit_text(result.status, result.error_tail);

  const std::string bytes = test::shell_output("ffmpeg -v error -i '" + out.string() +
                                               "' -frames:v 1 -f rawvideo -pix_fmt rgba - | od -An -tu1 -v -w1");
  std::istringstream in(bytes);
  std::vector<std::uint8_t> rgba;
  for (int v; in >> v;) rgba.push_back(static_cast<std::uint8_t>(v));
  ASSERT_EQ(rgba.size(), std::size_t{kW} * kH * 4) << bytes.substr(0, 200);
  expect_quadrants(rgba.data(), kW, kH, 10, "decoded");
}

}  // namespace
}  // namespace morvane
