// The video recording loop on a private 1920x1080 X server with the real ffmpeg (libx264 veryfast), at 30
// and 60 fps: pass intervals against the target interval, grab + convert time against a memcpy of one
// frame, frames dropped, CPU per second of the recording thread, of the whole process and of ffmpeg,
// against ffmpeg's own x11grab recording the same region with the same encoder in the same run, the time
// from the stop to the registered file, and how long after the first accepted frame ffmpeg took the first
// one (the audio offset that stamping from the queue's acceptance would have had).
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "../tests/integration/x_server.hpp"
#include "app/app.hpp"
#include "base/process.hpp"
#include "base/task_pool.hpp"
#include "fake_platform.hpp"
#include "platform/linux/x11_screen.hpp"
#include "record/video_recording.hpp"
#include "record/video_session.hpp"

namespace {

using namespace morvane;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 6.0;

double cpu_seconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<std::int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))]);
}

double memcpy_ms(std::size_t bytes) {
  std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
  std::vector<std::int64_t> t;
  for (int i = 0; i < 50; ++i) {
    const auto a = Clock::now();
    std::memcpy(dst.data(), src.data(), bytes);
    asm volatile("" : : "r"(dst.data()) : "memory");
    t.push_back((Clock::now() - a).count());
  }
  return percentile(t, 0.5) / 1e6;
}

struct Ours {
  VideoLoopStats stats;
  double thread_cpu_per_s = 0;
  double process_cpu_per_s = 0;
  double ffmpeg_cpu_per_s = 0;
  double stop_to_file_ms = 0;
};

Ours record_ours(App& app, std::uint32_t fps) {
  Ours out;
  MonotonicClock clock;
  VideoSources sources = platform_video_sources(app, clock);
  sources.stats = &out.stats;
  VideoOptions o;
  o.fps = fps;
  o.scale_pct = 100;
  o.crf = 23;
  o.container = "mkv";
  o.codec = "x264";
  VideoSession flags;
  const std::uint32_t monitor = app.platform().screen->monitors().at(0).id;
  Clock::time_point stop_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop_at = Clock::now();
    flags.request_stop(true);
  });
  struct rusage self0 {}, thread0 {}, self1 {}, thread1 {};
  getrusage(RUSAGE_SELF, &self0);
  getrusage(RUSAGE_THREAD, &thread0);
  const auto t0 = Clock::now();
  const auto result = run_video_recording(app, monitor, {0, 0, 1920, 1080}, o, flags, sources);
  const auto t1 = Clock::now();
  getrusage(RUSAGE_THREAD, &thread1);
  getrusage(RUSAGE_SELF, &self1);
  stopper.join();
  if (result) std::fprintf(stderr, "recording failed: %s\n", result->c_str());
  const double wall = std::chrono::duration<double>(t1 - t0).count();
  out.thread_cpu_per_s = (cpu_seconds(thread1) - cpu_seconds(thread0)) / wall;
  out.process_cpu_per_s = (cpu_seconds(self1) - cpu_seconds(self0)) / wall;
  out.ffmpeg_cpu_per_s = out.stats.encoder_cpu_s / wall;
  out.stop_to_file_ms = std::chrono::duration<double, std::milli>(t1 - stop_at).count();
  return out;
}

// ffmpeg grabbing the same region itself; answers its CPU seconds per second.
double record_x11grab(const std::string& display, std::uint32_t fps, const std::filesystem::path& out) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string rate = std::to_string(fps);
    const std::string seconds = std::to_string(kSeconds);
    execlp("ffmpeg", "ffmpeg", "-y", "-f", "x11grab", "-framerate", rate.c_str(), "-video_size", "1920x1080", "-i",
           (display + "+0,0").c_str(), "-t", seconds.c_str(), "-c:v", "libx264", "-crf", "23", "-preset",
           "veryfast", "-pix_fmt", "yuv420p", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage u {};
  wait4(pid, &status, 0, &u);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "x11grab run failed\n");
  return cpu_seconds(u) / wall;
}

}  // namespace

int main() {
  ignore_sigpipe();
  test::XServer server("1920x1080x24", false);
  fake::FakePlatform fake;
  x11::LinuxScreen screen(server.display);
  TaskPool tasks(2);
  Platform platform = fake.platform();
  platform.screen = &screen;
  App app(platform, tasks, {"bench"});
  app.settings_store()->set("saveLocation", (fake.root / "captures").string());

  const double copy_ms = memcpy_ms(std::size_t{1920} * 1080 * 4);
  std::printf("video loop, 1920x1080 region of a 1920x1080 Xvfb screen, libx264 veryfast crf 23, %.0f s each\n",
              kSeconds);
  for (std::uint32_t fps : {30u, 60u}) {
    Ours ours = record_ours(app, fps);
    const double peer = record_x11grab(server.display, fps, fake.root / "x11grab.mkv");
    const auto& s = ours.stats;
    const double target = 1e9 / fps;
    const double p50 = percentile(s.pass_interval_ns, 0.5), p99 = percentile(s.pass_interval_ns, 0.99);
    const double max = percentile(s.pass_interval_ns, 1.0);
    const double grab_ms = percentile(s.grab_ns, 0.5) / 1e6;
    std::printf("  %u fps (target interval %.3f ms):\n", fps, target / 1e6);
    std::printf("    pass interval p50 %.3f ms (%.4f of target), p99 %.3f ms (deviation %.3f ms), max %.3f ms\n",
                p50 / 1e6, p50 / target, p99 / 1e6, (p99 - target) / 1e6, max / 1e6);
    std::printf("    grab + convert p50 %.3f ms = %.2f x a memcpy of the frame (%.3f ms)\n", grab_ms,
                grab_ms / copy_ms, copy_ms);
    std::printf("    passes %llu, frames dropped at the queue %llu (%.1f %%)\n",
                static_cast<unsigned long long>(s.passes), static_cast<unsigned long long>(s.frames_dropped),
                s.passes ? 100.0 * static_cast<double>(s.frames_dropped) / static_cast<double>(s.passes) : 0.0);
    std::printf("    CPU per s: recording thread %.3f, whole process %.3f, our ffmpeg %.3f; "
                "ffmpeg x11grab alone %.3f (ours/x11grab %.2f)\n",
                ours.thread_cpu_per_s, ours.process_cpu_per_s, ours.ffmpeg_cpu_per_s, peer,
                (ours.process_cpu_per_s + ours.ffmpeg_cpu_per_s) / peer);
    std::printf("    stop to registered file %.0f ms\n", ours.stop_to_file_ms);
  }
  return 0;
}
