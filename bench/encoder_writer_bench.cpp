// Frames per second through the encoder's writer at 1920x1080 I420, against `cat` of the same bytes into
// the same ffmpeg command line, and the encoder's CPU seconds per second of video (getrusage of the child).
// The two sides run in pairs, the order swapped every pair (the machine's load drifts); the figures are
// medians, and the ratio is the median of the pairs' ratios.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/process.hpp"
#include "record/encoder.hpp"
#include "record/ffmpeg.hpp"
#include "record/frame_stream.hpp"
#include "record/i420.hpp"

namespace {

using namespace morvane;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kFrames = 90;
constexpr int kDistinct = 6;
constexpr int kRuns = 5;
constexpr std::uint32_t kFps = 30;

// Frame i's place in the video.
std::chrono::microseconds frame_time(int i) { return std::chrono::microseconds(i * 1'000'000LL / kFps); }

struct Run {
  double fps = 0;       // input frames per wall second
  double cpu_per_s = 0; // child CPU seconds per second of wall time
};

double cpu_seconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<Frame> make_frames() {
  std::vector<Frame> frames;
  for (int k = 0; k < kDistinct; ++k) {
    auto f = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(k);
    for (std::size_t i = 0; i < f->size(); i += 4) {
      const std::size_t px = i / 4;
      const std::uint32_t x = static_cast<std::uint32_t>(px % kWidth), y = static_cast<std::uint32_t>(px / kWidth);
      seed = seed * 1103515245u + 12345u;
      (*f)[i] = static_cast<std::uint8_t>(x + static_cast<std::uint32_t>(k) * 8);
      (*f)[i + 1] = static_cast<std::uint8_t>(y);
      (*f)[i + 2] = static_cast<std::uint8_t>((seed >> 24) & 0x1F);  // a little noise, as screens have text
      (*f)[i + 3] = 255;
    }
    // The encoder takes I420.
    auto i420 = std::make_shared<std::vector<std::uint8_t>>(i420_layout(kWidth, kHeight).bytes);
    convert_to_i420({f->data(), kWidth, kHeight, std::size_t{kWidth} * 4, ChannelOrder::kRgbx}, i420->data());
    frames.push_back(i420);
  }
  return frames;
}

std::vector<std::string> args_for(const std::filesystem::path& out) {
  EncodeLine line;
  line.width = kWidth;
  line.height = kHeight;
  line.out_width = kWidth;
  line.out_height = kHeight;
  line.fps = kFps;
  line.codec = {"libx264", false};
  line.crf = 23;
  line.output = out;
  return build_encode_args(line);
}

// The same frames into ffmpeg (or, with an empty `out`, into a plain `cat` reading the pipe).
Run run_writer(const std::vector<Frame>& frames, const std::filesystem::path& out) {
  const auto t0 = Clock::now();
  const FrameShape shape{kWidth, kHeight, kFps};
  auto enc = out.empty() ? Encoder::start("cat", {}, shape) : Encoder::start("ffmpeg", args_for(out), shape);
  for (int i = 0; i < kFrames; ++i) enc->push(frames[static_cast<std::size_t>(i % kDistinct)], t0 + frame_time(i));
  const auto result = enc->finish();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!result.status.success()) std::fprintf(stderr, "writer run failed: %s\n", result.status.describe().c_str());
  return {kFrames / wall, cpu_seconds(result.usage) / wall};
}

Run run_cat(const std::filesystem::path& raw, const std::filesystem::path& out) {
  // The file and the command line reach the shell as positional parameters, never as script text.
  std::vector<std::string> args = {"-c", "cat \"$0\" | \"$@\"", raw.string()};
  if (out.empty()) {
    args.push_back("cat");
  } else {
    args.push_back("ffmpeg");
    for (auto& a : args_for(out)) args.push_back(a);
  }
  const auto t0 = Clock::now();
  auto child = ChildProcess::spawn({"/bin/sh", args, ChildInput::kNull, ChildErrorOutput::kNull});
  struct rusage usage {};
  const auto status = child.wait(&usage);  // includes cat and ffmpeg, which the shell waited for
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!status.success()) std::fprintf(stderr, "cat run failed: %s\n", status.describe().c_str());
  return {kFrames / wall, cpu_seconds(usage) / wall};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  ignore_sigpipe();
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string tmpl = (base / "morvane-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::filesystem::path dir = tmpl;

  const auto frames = make_frames();
  const auto raw = dir / "frames.mkv";
  {
    // The same stream the writer sends: its header, then each frame after its block header.
    std::ofstream f(raw, std::ios::binary);
    auto put = [&](const std::vector<std::uint8_t>& b) {
      f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    put(frame_stream_header(kWidth, kHeight, kFps));
    for (int i = 0; i < kFrames; ++i) {
      const auto& b = *frames[static_cast<std::size_t>(i % kDistinct)];
      put(frame_stream_block_header(frame_time(i), b.size()));
      put(b);
    }
  }

  std::vector<double> ours_fps, cat_fps, ours_cpu, cat_cpu, fps_ratio, cpu_ratio;
  for (int r = 0; r < kRuns; ++r) {
    Run a, b;
    if (r % 2 == 0) {
      a = run_writer(frames, dir / "writer.mkv");
      b = run_cat(raw, dir / "cat.mkv");
    } else {
      b = run_cat(raw, dir / "cat.mkv");
      a = run_writer(frames, dir / "writer.mkv");
    }
    ours_fps.push_back(a.fps);
    ours_cpu.push_back(a.cpu_per_s);
    cat_fps.push_back(b.fps);
    cat_cpu.push_back(b.cpu_per_s);
    fps_ratio.push_back(a.fps / b.fps);
    cpu_ratio.push_back(a.cpu_per_s / b.cpu_per_s);
  }
  // The pipe alone: the writer against cat, both read by a cat that discards the bytes.
  std::vector<double> pipe_ratio, pipe_writer;
  for (int r = 0; r < kRuns; ++r) {
    const Run a = run_writer(frames, {});
    const Run b = run_cat(raw, {});
    pipe_writer.push_back(a.fps);
    pipe_ratio.push_back(a.fps / b.fps);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double of = median(ours_fps), cf = median(cat_fps), oc = median(ours_cpu), cc = median(cat_cpu);
  std::printf("encoder writer, %ux%u RGBA, %d frames, libx264 veryfast, median of %d runs\n", kWidth, kHeight,
              kFrames, kRuns);
  std::printf("  writer: %.1f frames/s, encoder CPU %.2f s per s\n", of, oc);
  std::printf("  cat:    %.1f frames/s, cat+encoder CPU %.2f s per s\n", cf, cc);
  std::printf("  ratio writer/cat (median of pairs): %.3f (frames/s), %.3f (CPU per s)\n", median(fps_ratio),
              median(cpu_ratio));
  std::printf("  frames/s ratio of each pair:");
  for (double r : fps_ratio) std::printf(" %.2f", r);
  std::printf("\n");
  std::printf("  pipe only (no encoder): writer %.0f frames/s, ratio writer/cat %.3f\n", median(pipe_writer),
              median(pipe_ratio));
  return 0;
}
