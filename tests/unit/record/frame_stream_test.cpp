// The encoder's input stream read back by the real ffprobe: the declared size and pixel format, and every
// frame at the timestamp it was written with, from the first frame to two hours in.
#include "record/frame_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "record_test_util.hpp"

namespace morvane {
namespace {

using std::chrono::microseconds;

void put(std::ofstream& out, const std::vector<std::uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(FrameStream, FfprobeReadsEveryFrameAtItsTimestamp) {
  test::ScratchDir dir;
  constexpr std::uint32_t kW = 6, kH = 4;
  // Uneven gaps, a sub-millisecond step, and times past the 32.767 s a block's own 16-bit offset can hold.
  const std::vector<microseconds> times = {microseconds(0),         microseconds(33'333),
                                           microseconds(33'334),    microseconds(250'000),
                                           microseconds(40'000'000), microseconds(7'200'000'000)};
  const auto file = dir / "frames.mkv";
  {
    std::ofstream out(file, std::ios::binary);
    put(out, frame_stream_header(kW, kH, 30));
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Each frame one shade of grey (its Y plane; no colour in U and V), so the frames' order shows in
      // their pixels.
      std::vector<std::uint8_t> pixels(kW * kH * 3 / 2, 128);
      std::fill_n(pixels.begin(), kW * kH, static_cast<std::uint8_t>(40 * i));
      put(out, frame_stream_block_header(times[i], pixels.size()));
      put(out, pixels);
    }
  }
  const std::string streams = test::shell_output(
      "ffprobe -v error -show_entries stream=codec_name,pix_fmt,width,height -of csv=p=0 '" + file.string() + "'");
  EXPECT_EQ(streams, "rawvideo,6,4,yuv420p\n");

  const std::string frames = test::shell_output("ffprobe -v error -show_entries frame=pts_time -of csv=p=0 '" +
                                                file.string() + "'");
  std::istringstream lines(frames);
  std::vector<double> read;
  for (std::string line; std::getline(lines, line);) read.push_back(std::stod(line));
  ASSERT_EQ(read.size(), times.size()) << frames;
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(read[i], static_cast<double>(times[i].count()) / 1e6, 1e-6) << "frame " << i;

  // The pixels come through untouched: the third frame's first Y, its first U and its last V.
  const std::string third = test::shell_output("ffmpeg -v error -i '" + file.string() +
                                               "' -vf 'select=eq(n\\,2)' -frames:v 1 -f rawvideo - | "
                                               "od -An -tu1 -v -w1");
  std::istringstream px(third);
  std::vector<int> bytes;
  for (int v; px >> v;) bytes.push_back(v);
  ASSERT_EQ(bytes.size(), kW * kH * 3 / 2) << third;
  EXPECT_EQ(bytes[0], 80);
  EXPECT_EQ(bytes[kW * kH], 128);
  EXPECT_EQ(bytes.back(), 128);
}

}  // namespace
}  // namespace morvane
