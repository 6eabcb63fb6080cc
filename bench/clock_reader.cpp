// Reads bench/clock_window's clock back from every frame of a recording and says what the file shows.
// stdin: the frames as 8-bit grey (ffmpeg -f rawvideo -pix_fmt gray), each cropped to the clock's row of
// BITS blocks of BLOCK pixels; PTS_FILE: each frame's presentation time in seconds, one a line.
// Usage: clock_reader BLOCK BITS FPS PTS_FILE
// Prints one line:
//   clock frames=<decoded> new=<frames showing a count the previous frame did not> repeated=<frames
//   showing the previous frame's count> backwards=<frames showing an earlier count> span_s=<clock time
//   from the first frame's count to the last's> new_per_s=<new / span> placement_max_ms=<the largest
//   distance of a frame's time in the file from when the clock showed its count, after the offset
//   common to all (their median) is taken away; the clock's own step of 1/60 s makes it uncertain by
//   8.3 ms either way> longest_hold_ms=<the longest a count stayed on screen in the file>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

constexpr double kClockRate = 60.0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: clock_reader BLOCK BITS FPS PTS_FILE\n");
    return 2;
  }
  const int block = std::atoi(argv[1]);
  const int bits = std::atoi(argv[2]);
  const double fps = std::atof(argv[3]);
  if (block < 2 || bits < 1 || bits > 30 || !(fps > 0)) return 2;
  std::vector<double> pts;
  {
    std::ifstream in(argv[4]);
    for (double t; in >> t;) pts.push_back(t);
  }
  const std::size_t width = static_cast<std::size_t>(block) * bits;
  const std::size_t frame_bytes = width * static_cast<std::size_t>(block);
  std::vector<std::uint8_t> frame(frame_bytes);
  std::vector<std::int64_t> counts;
  while (std::fread(frame.data(), 1, frame_bytes, stdin) == frame_bytes) {
    std::uint64_t gray = 0;
    for (int b = 0; b < bits; ++b) {
      // The middle half of the block, away from its edges that compression blurs.
      std::uint64_t sum = 0, n = 0;
      for (int yy = block / 4; yy < block - block / 4; ++yy)
        for (int xx = block / 4; xx < block - block / 4; ++xx) {
          sum += frame[static_cast<std::size_t>(yy) * width + static_cast<std::size_t>(b * block + xx)];
          ++n;
        }
      gray = (gray << 1) | (sum > n * 128 ? 1u : 0u);
    }
    std::uint64_t count = gray;
    for (std::uint64_t shift = gray >> 1; shift != 0; shift >>= 1) count ^= shift;
    counts.push_back(static_cast<std::int64_t>(count));
  }
  if (counts.empty()) {
    std::printf("clock frames=0\n");
    return 1;
  }
  std::uint64_t fresh = 1, repeated = 0, backwards = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] == counts[i - 1]) ++repeated;
    else ++fresh;
    if (counts[i] < counts[i - 1]) ++backwards;
  }
  const double span_s = static_cast<double>(counts.back() - counts.front()) / kClockRate;
  // Where each frame sits in the file against when its count was shown (the middle of its step).
  double placement_max_ms = -1;
  double longest_hold_ms = 0;
  if (pts.size() >= counts.size()) {
    std::vector<double> offsets;
    for (std::size_t i = 0; i < counts.size(); ++i)
      offsets.push_back(pts[i] - (static_cast<double>(counts[i]) + 0.5) / kClockRate);
    std::vector<double> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    placement_max_ms = 0;
    for (double o : offsets) placement_max_ms = std::max(placement_max_ms, std::fabs(o - median) * 1000);
    std::size_t run_start = 0;
    for (std::size_t i = 1; i <= counts.size(); ++i) {
      if (i == counts.size() || counts[i] != counts[run_start]) {
        const double end = i < counts.size() ? pts[i] : pts[i - 1] + 1 / fps;
        longest_hold_ms = std::max(longest_hold_ms, (end - pts[run_start]) * 1000);
        run_start = i;
      }
    }
  }
  std::printf(
      "clock frames=%zu new=%llu repeated=%llu backwards=%llu span_s=%.3f new_per_s=%.2f placement_max_ms=%.1f "
      "longest_hold_ms=%.1f\n",
      counts.size(), static_cast<unsigned long long>(fresh), static_cast<unsigned long long>(repeated),
      static_cast<unsigned long long>(backwards), span_s, span_s > 0 ? static_cast<double>(fresh) / span_s : 0.0,
      placement_max_ms, longest_hold_ms);
  return 0;
}
