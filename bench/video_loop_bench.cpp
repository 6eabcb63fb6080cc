// The video recording loop on a private 1920x1080 X server with the real ffmpeg (libx264 veryfast), at 30
// and 60 fps: pass intervals against the target interval, grab + convert time against a memcpy of one
// frame, frames dropped, CPU per second of the recording thread, of the whole process and of ffmpeg,
// against ffmpeg's own x11grab recording the same region with the same encoder in the same run, the time
// from the stop to the registered file, and how long after the first accepted frame ffmpeg took the first
// one (the audio offset that stamping from the queue's acceptance would have had). To tell where frames are
// lost and passes come late: the time ffmpeg took to start reading, when the drops fell, how late each
// sleep woke, the grab's tail, and the recording thread's wait for a processor (its run-queue delay) and
// involuntary switches.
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

// The calling thread's time spent runnable but waiting for a processor, in ns (/proc schedstat).
std::int64_t run_queue_wait_ns() {
  std::int64_t on_cpu = 0, waiting = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%ld %ld", &on_cpu, &waiting) != 2) waiting = 0;
    std::fclose(f);
  }
  return waiting;
}

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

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
  double run_queue_ms_per_s = 0;     // the recording thread's wait for a processor
  double involuntary_switches_per_s = 0;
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
  const std::int64_t waited0 = run_queue_wait_ns();
  const auto t0 = Clock::now();
  const auto result = run_video_recording(app, monitor, {0, 0, 1920, 1080}, o, flags, sources);
  const auto t1 = Clock::now();
  const std::int64_t waited1 = run_queue_wait_ns();
  getrusage(RUSAGE_THREAD, &thread1);
  getrusage(RUSAGE_SELF, &self1);
  stopper.join();
  if (result) std::fprintf(stderr, "recording failed: %s\n", result->c_str());
  const double wall = std::chrono::duration<double>(t1 - t0).count();
  out.thread_cpu_per_s = (cpu_seconds(thread1) - cpu_seconds(thread0)) / wall;
  out.process_cpu_per_s = (cpu_seconds(self1) - cpu_seconds(self0)) / wall;
  out.ffmpeg_cpu_per_s = out.stats.encoder_cpu_s / wall;
  out.stop_to_file_ms = std::chrono::duration<double, std::milli>(t1 - stop_at).count();
  out.run_queue_ms_per_s = ms(waited1 - waited0) / wall;
  out.involuntary_switches_per_s = static_cast<double>(thread1.ru_nivcsw - thread0.ru_nivcsw) / wall;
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
    // Where frames are lost: ffmpeg's start, then its taking the first frame, then the drops in time.
    std::printf("    ffmpeg start: %.0f ms to reading its input (%s)", ms(s.encoder_start_ns),
                s.encoder_reading ? "read" : "the wait gave up");
    if (s.first_grabbed && s.first_written)
      std::printf(", first frame taken %.0f ms after its grab", ms((*s.first_written - *s.first_grabbed).count()));
    std::printf("\n");
    std::size_t early = 0;
    for (auto at : s.dropped_at_ns) early += at < 1'000'000'000;
    std::printf("    drops in the first second %zu, later %zu", early, s.dropped_at_ns.size() - early);
    if (!s.dropped_at_ns.empty())
      std::printf(" (first at %.0f ms, last at %.0f ms)", ms(s.dropped_at_ns.front()), ms(s.dropped_at_ns.back()));
    std::printf("\n");
    // Why passes come late: a pass's interval runs from its start over its grab and its sleep to the next
    // start, so a late one either worked past the interval or woke late.
    const double slack_ns = 2e6;
    std::size_t late = 0, overran = 0, woke_late = 0;
    for (std::size_t i = 0; i < s.pass_interval_ns.size(); ++i) {
      if (static_cast<double>(s.pass_interval_ns[i]) <= target + slack_ns) continue;
      ++late;
      if (i < s.grab_ns.size() && static_cast<double>(s.grab_ns[i]) > target) ++overran;
      else if (i < s.wake_late_ns.size() && static_cast<double>(s.wake_late_ns[i]) > slack_ns) ++woke_late;
    }
    std::printf("    intervals over target + 2 ms: %zu of %zu (grab past the interval %zu, woke > 2 ms late %zu)\n",
                late, s.pass_interval_ns.size(), overran, woke_late);
    std::vector<std::int64_t> wakes;
    for (auto w : s.wake_late_ns)
      if (w >= 0) wakes.push_back(w);
    std::printf("    grab p99 %.3f ms, max %.3f ms; wake after deadline p50 %.3f ms, p99 %.3f ms, max %.3f ms "
                "(%zu passes without a sleep)\n",
                percentile(s.grab_ns, 0.99) / 1e6, percentile(s.grab_ns, 1.0) / 1e6, percentile(wakes, 0.5) / 1e6,
                percentile(wakes, 0.99) / 1e6, percentile(wakes, 1.0) / 1e6, s.wake_late_ns.size() - wakes.size());
    std::printf("    recording thread: waited for a processor %.2f ms per s, %.1f involuntary switches per s\n",
                ours.run_queue_ms_per_s, ours.involuntary_switches_per_s);
  }
  return 0;
}
