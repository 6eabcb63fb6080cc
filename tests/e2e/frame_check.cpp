// Reads a recording's decoded frames (raw rgb24 on standard input, as `ffmpeg -f rawvideo -pix_fmt rgb24 -`
// writes them) and counts in each the pixels that are not the flat colour the screen was painted with, and
// among them those of the recorder's danger red (#FF3B30: its border, its Stop button and its dot). Prints
// one summary line and, for every frame over the limit, a line with its counts and the box they lie in.
// Exits 1 when a frame has more than <limit> foreign pixels or any red one, or when no frame came.
// Usage: frame_check <width> <height> <r> <g> <b> <tolerance> <limit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s <width> <height> <r> <g> <b> <tolerance> <limit>\n", argv[0]);
    return 2;
  }
  const long w = std::atol(argv[1]), h = std::atol(argv[2]);
  const int paint[3] = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
  const int tolerance = std::atoi(argv[6]);
  const long limit = std::atol(argv[7]);
  if (w <= 0 || h <= 0) return 2;
  std::vector<unsigned char> frame(static_cast<std::size_t>(w * h * 3));
  long frames = 0, worst = 0, worst_frame = -1, bad_frames = 0, reds = 0;
  while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
    long foreign = 0, red = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) {
        const unsigned char* p = &frame[static_cast<std::size_t>((y * w + x) * 3)];
        bool off = false;
        for (int c = 0; c < 3; ++c) off = off || std::abs(p[c] - paint[c]) > tolerance;
        if (!off) continue;
        ++foreign;
        // The same bounds the e2e scripts use for the danger red on screen.
        if (p[0] > 217 && p[1] < 102 && p[2] < 102) ++red;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    if (foreign > worst) worst = foreign, worst_frame = frames;
    reds += red;
    if (foreign > limit || red > 0) {
      ++bad_frames;
      std::printf("frame %ld: %ld foreign pixels (%ld red) in %ldx%ld+%ld+%ld\n", frames, foreign, red, x1 - x0 + 1,
                  y1 - y0 + 1, x0, y0);
    }
    ++frames;
  }
  std::printf("frames=%ld worst=%ld (frame %ld) red=%ld over=%ld\n", frames, worst, worst_frame, reds, bad_frames);
  return frames > 0 && bad_frames == 0 ? 0 : 1;
}
