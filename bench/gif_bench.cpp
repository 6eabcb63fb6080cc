// GIF recording cost at 1000 × 562: the recorder's per-frame work (resize from 1920 × 1080, palette
// mapping, the changed rectangle and its LZW), the palette learning once, the sustained frame rate against
// the 30 fps target, and the file size against ffmpeg's palettegen + paletteuse (stats_mode=diff, dither
// none) writing opaque changed rectangles (-gifflags +offsetting-transdiff: no transparent unchanged pixels) on
// the same scaled frames, all in one run. Two screens: desktop work (a pointer and typing change a small
// part per frame) and a page scrolling (every row changes).
// Stages are timed in the thread's CPU time: on a machine busy with other work the wall clock mostly
// measures the wait for a core (ffmpeg's wall time is printed as well).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "record/gif_writer.hpp"
#include "record/neuquant.hpp"
#include "record/resize.hpp"
#include "screenshot_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using morvane::RgbaImage;

constexpr int kFrames = 90;  // three seconds at 30 fps
constexpr std::uint32_t kSrcW = 1920, kSrcH = 1080, kOutW = 1000, kOutH = 562;
constexpr std::uint32_t kScrollPxPerFrame = 4;
constexpr double kTargetFps = 30.0;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void paint(RgbaImage& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t r,
           std::uint8_t g, std::uint8_t b) {
  for (std::uint32_t y = y0; y < std::min(y0 + h, f.height); ++y)
    for (std::uint32_t x = x0; x < std::min(x0 + w, f.width); ++x) {
      std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 4];
      p[0] = r, p[1] = g, p[2] = b;
    }
}

// A screen being worked on: the same desktop with a pointer-sized box moving across it and a line of
// "typing" growing in one window.
void desktop_frame(const RgbaImage& base, int i, RgbaImage& f) {
  f = base;
  paint(f, 200 + i * 15, 300 + i * 5, 24, 24, 250, 250, 250);
  for (int k = 0; k <= i; ++k) paint(f, 420 + (k % 60) * 9, 520 + (k / 60) * 16, 6, 10, 30, 30, 30);
}

// A page scrolled up a few pixels a frame: a window onto a taller desktop.
void scrolled_frame(const RgbaImage& tall, int i, RgbaImage& f) {
  f.width = kSrcW;
  f.height = kSrcH;
  const std::size_t row = static_cast<std::size_t>(kSrcW) * 4;
  const auto from = tall.pixels.begin() + static_cast<std::ptrdiff_t>(row * kScrollPxPerFrame * i);
  f.pixels.assign(from, from + static_cast<std::ptrdiff_t>(row * kSrcH));
}

struct Ours {
  double resize_ms = 0, map_ms = 0, write_ms = 0, learn_ms = 0;
  double changed_share = 0;  // of the pixels after the first frame, the share inside the stored rectangles
  std::uintmax_t bytes = 0;
};

// The recorder's steps on each frame; the scaled frames go to `raw` for ffmpeg, outside the timing.
Ours encode_ours(const std::function<void(int, RgbaImage&)>& make_frame, const std::filesystem::path& path,
                 std::ofstream& raw) {
  Ours r;
  morvane::FrameResizer resizer(kSrcW, kSrcH, kOutW, kOutH);
  std::optional<morvane::NeuQuant> quantiser;
  std::optional<morvane::GifWriter> writer;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kOutW) * kOutH);
  // One output buffer, as the recorder re-uses its frames (a fresh one would count page faults).
  RgbaImage frame, scaled;
  double changed = 0;
  for (int i = 0; i < kFrames; ++i) {
    make_frame(i, frame);
    double t = thread_cpu_ms();
    resizer.resize(frame, scaled);
    r.resize_ms += thread_cpu_ms() - t;
    if (!quantiser) {
      t = thread_cpu_ms();
      quantiser.emplace(scaled.pixels, morvane::kDefaultSampleFactor);
      r.learn_ms = thread_cpu_ms() - t;
      writer.emplace(morvane::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)), kOutW,
                     kOutH, quantiser->palette());
    }
    t = thread_cpu_ms();
    quantiser->map(scaled.pixels, indices);
    r.map_ms += thread_cpu_ms() - t;
    t = thread_cpu_ms();
    writer->add_frame(indices, 3);
    r.write_ms += thread_cpu_ms() - t;
    if (i > 0) changed += static_cast<double>(writer->last_rect().width) * writer->last_rect().height;
    raw.write(reinterpret_cast<const char*>(scaled.pixels.data()), static_cast<std::streamsize>(scaled.pixels.size()));
  }
  const double t = thread_cpu_ms();
  writer->finish();
  r.write_ms += thread_cpu_ms() - t;
  r.changed_share = changed / (static_cast<double>(kOutW) * kOutH * (kFrames - 1));
  r.bytes = std::filesystem::file_size(path);
  return r;
}

// Runs a program; `cpu_ms` gets its user + system time (all its threads).
int run(const std::vector<std::string>& argv, double& cpu_ms) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void scenario(const char* name, const std::function<void(int, RgbaImage&)>& make_frame,
              const std::filesystem::path& dir) {
  const std::filesystem::path raw_path = dir / "frames.rgba";
  Ours ours;
  {
    std::ofstream raw(raw_path, std::ios::binary | std::ios::trunc);
    ours = encode_ours(make_frame, dir / "ours.gif", raw);
  }
  const double per_frame = (ours.resize_ms + ours.map_ms + ours.write_ms) / kFrames;
  // The recording thread grabs and encodes in turn; the grab is an XShm copy made by the X server (about
  // 1 ms at 1080p, bench/screen_bench.cpp), so with the server on the second core the rate is this work's.
  const double sustained_fps = 1000.0 / per_frame;

  const auto t = Clock::now();
  double ffmpeg_cpu_ms = 0;
  const int rc = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                      std::to_string(kOutW) + "x" + std::to_string(kOutH), "-r", "30", "-i", raw_path.string(), "-lavfi",
                      "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=none", "-gifflags",
                      "+offsetting-transdiff", "-threads", "2", (dir / "ffmpeg.gif").string()},
                     ffmpeg_cpu_ms);
  const double ffmpeg_ms = ms_since(t);

  std::printf("%s: %d frames of %ux%u scaled to %ux%u, %.1f %% of the pixels changed after the first\n", name, kFrames,
              kSrcW, kSrcH, kOutW, kOutH, ours.changed_share * 100);
  std::printf("  per frame (CPU): resize %.2f ms, map %.2f ms, rectangle + LZW + write %.2f ms = %.2f ms; palette "
              "learning %.2f ms once\n",
              ours.resize_ms / kFrames, ours.map_ms / kFrames, ours.write_ms / kFrames, per_frame, ours.learn_ms);
  std::printf("  sustained rate %.1f fps = %.2fx the %.0f fps target\n", sustained_fps, sustained_fps / kTargetFps,
              kTargetFps);
  if (rc != 0) {
    std::printf("  ffmpeg failed (exit %d): no baseline\n", rc);
    return;
  }
  const auto ffmpeg_bytes = std::filesystem::file_size(dir / "ffmpeg.gif");
  const double ours_cpu_ms = ours.resize_ms + ours.map_ms + ours.write_ms + ours.learn_ms;
  std::printf("  ours %ju bytes in %.0f ms CPU (resize included); ffmpeg %ju bytes in %.0f ms CPU (%.0f ms wall, its "
              "threads added up)\n",
              ours.bytes, ours_cpu_ms, ffmpeg_bytes, ffmpeg_cpu_ms, ffmpeg_ms);
  std::printf("  size ratio ours/ffmpeg %.2fx, CPU time ratio ours/ffmpeg %.2fx (ffmpeg's time excludes the resize)\n",
              static_cast<double>(ours.bytes) / ffmpeg_bytes, ours_cpu_ms / ffmpeg_cpu_ms);
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("morvane-gif-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("GIF encode against ffmpeg palettegen + paletteuse, -gifflags +offsetting-transdiff\n");
  {
    const RgbaImage base = morvane::bench::make_screenshot(kSrcW, kSrcH);
    scenario("desktop work", [&](int i, RgbaImage& f) { desktop_frame(base, i, f); }, dir);
  }
  {
    const RgbaImage tall = morvane::bench::make_screenshot(kSrcW, kSrcH + kScrollPxPerFrame * kFrames);
    scenario("page scrolling", [&](int i, RgbaImage& f) { scrolled_frame(tall, i, f); }, dir);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
