// GIF recording cost at 1000 × 562: per-frame resize (1920 × 1080 down), palette mapping and LZW, the
// palette learning once, the sustained frame rate against 30 fps, and file size and encode time against
// ffmpeg's palettegen + paletteuse (stats_mode=diff, dither none) on the same scaled frames, all in one run.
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

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A screen being worked on: the same desktop with a pointer-sized box moving across it and a line of
// "typing" growing in one window, as a recording of a real session changes a small part per frame.
std::vector<RgbaImage> make_frames() {
  const RgbaImage base = morvane::bench::make_screenshot(kSrcW, kSrcH);
  std::vector<RgbaImage> frames;
  for (int i = 0; i < kFrames; ++i) {
    RgbaImage f = base;
    auto paint = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b) {
      for (std::uint32_t y = y0; y < std::min(y0 + h, kSrcH); ++y)
        for (std::uint32_t x = x0; x < std::min(x0 + w, kSrcW); ++x) {
          std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * kSrcW + x) * 4];
          p[0] = r, p[1] = g, p[2] = b;
        }
    };
    paint(200 + i * 15, 300 + i * 5, 24, 24, 250, 250, 250);
    for (int k = 0; k <= i; ++k) paint(420 + (k % 60) * 9, 520 + (k / 60) * 16, 6, 10, 30, 30, 30);
    frames.push_back(std::move(f));
  }
  return frames;
}

struct Ours {
  double resize_ms = 0, map_ms = 0, lzw_ms = 0, learn_ms = 0, total_ms = 0;
  std::uintmax_t bytes = 0;
};

Ours encode_ours(const std::vector<RgbaImage>& frames, std::vector<RgbaImage>& scaled_out,
                 const std::filesystem::path& path) {
  Ours r;
  const double all_cpu = thread_cpu_ms();
  double untimed = 0;
  morvane::FrameResizer resizer(kSrcW, kSrcH, kOutW, kOutH);
  std::optional<morvane::NeuQuant> quantiser;
  std::optional<morvane::GifWriter> writer;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(kOutW) * kOutH);
  // One output buffer, as the recorder re-uses its frames (a fresh one would count page faults).
  RgbaImage scaled;
  for (const RgbaImage& frame : frames) {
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
    r.lzw_ms += thread_cpu_ms() - t;
    t = thread_cpu_ms();
    scaled_out.push_back(scaled);  // kept for ffmpeg: not part of the encode
    untimed += thread_cpu_ms() - t;
  }
  writer->finish();
  r.total_ms = thread_cpu_ms() - all_cpu - untimed;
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

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("morvane-gif-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<RgbaImage> frames = make_frames();

  std::vector<RgbaImage> scaled;
  const Ours ours = encode_ours(frames, scaled, dir / "ours.gif");
  const double per_frame = (ours.resize_ms + ours.map_ms + ours.lzw_ms) / kFrames;
  // The recording thread grabs and encodes in turn; the grab is an XShm copy made by the X server (about
  // 1 ms at 1080p, bench/screen_bench.cpp), so with the server on the second core the rate is this work's.
  const double sustained_fps = 1000.0 / per_frame;

  // ffmpeg on the same scaled frames, raw RGBA at 30 fps.
  {
    std::ofstream raw(dir / "frames.rgba", std::ios::binary);
    for (const RgbaImage& s : scaled) raw.write(reinterpret_cast<const char*>(s.pixels.data()), static_cast<std::streamsize>(s.pixels.size()));
  }
  const auto t = Clock::now();
  double ffmpeg_cpu_ms = 0, unused_cpu_ms = 0;
  const int rc = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                      std::to_string(kOutW) + "x" + std::to_string(kOutH), "-r", "30", "-i", (dir / "frames.rgba").string(),
                      "-lavfi", "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=none",
                      "-threads", "2", (dir / "ffmpeg.gif").string()},
                     ffmpeg_cpu_ms);
  const double ffmpeg_ms = ms_since(t);
  // The same without the GIF muxer's cropping to changed rectangles and transparent unchanged pixels:
  // every frame a full opaque image, as ours are.
  const int rc_full = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                           std::to_string(kOutW) + "x" + std::to_string(kOutH), "-r", "30", "-i",
                           (dir / "frames.rgba").string(), "-lavfi",
                           "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=none", "-gifflags",
                           "-offsetting-transdiff", "-threads", "2", (dir / "ffmpeg-full.gif").string()},
                          unused_cpu_ms);
  std::printf("GIF encode, %d frames of %ux%u scaled to %ux%u (synthetic desktop, small changes per frame)\n", kFrames,
              kSrcW, kSrcH, kOutW, kOutH);
  std::printf("  per frame (CPU): resize %.2f ms, map %.2f ms, LZW %.2f ms = %.2f ms; palette learning %.2f ms once\n",
              ours.resize_ms / kFrames, ours.map_ms / kFrames, ours.lzw_ms / kFrames, per_frame, ours.learn_ms);
  std::printf("  sustained rate %.1f fps = %.2fx the 30 fps target\n", sustained_fps, sustained_fps / 30.0);
  if (rc != 0) {
    std::printf("  ffmpeg failed (exit %d): no baseline\n", rc);
  } else {
    const auto ffmpeg_bytes = std::filesystem::file_size(dir / "ffmpeg.gif");
    std::printf("  ours: %ju bytes in %.0f ms CPU (resize included); ffmpeg palettegen+paletteuse: %ju bytes in %.0f ms "
                "CPU (%.0f ms wall, its threads added up)\n",
                ours.bytes, ours.total_ms, ffmpeg_bytes, ffmpeg_cpu_ms, ffmpeg_ms);
    std::printf("  size ratio ours/ffmpeg %.2fx, CPU time ratio ours/ffmpeg %.2fx (ffmpeg's time excludes the resize)\n",
                static_cast<double>(ours.bytes) / ffmpeg_bytes, ours.total_ms / ffmpeg_cpu_ms);
  }
  if (rc_full == 0) {
    const auto full_bytes = std::filesystem::file_size(dir / "ffmpeg-full.gif");
    std::printf("  ffmpeg with full opaque frames (-gifflags -offsetting-transdiff): %ju bytes; ours/that %.2fx\n",
                full_bytes, static_cast<double>(ours.bytes) / full_bytes);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
