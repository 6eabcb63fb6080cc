// The video recording loop on a private 1920x1080 X server with the real ffmpeg (libx264 veryfast), at 30
// and 60 fps: pass intervals against the target interval, grab + convert time against a memcpy of one
// frame, frames dropped, CPU per second of the recording thread, of the whole process and of ffmpeg,
// against ffmpeg's own x11grab recording the same region with the same encoder in the same run, the time
// from the stop to the registered file, and how long after the first accepted frame ffmpeg took the first
// one (the audio offset that stamping from the queue's acceptance would have had). To tell where frames are
// lost and passes come late: the time ffmpeg took to start reading, when the drops fell, how late each
// sleep woke, the grab's tail, the recording thread's wait for a processor (its run-queue delay),
// involuntary switches and page faults, and, around every grab, what the X server, ffmpeg and the machine
// did meanwhile (from /proc), so that a grab outlasting the interval can be told apart.
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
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

// Two numbers from the start of a small /proc file, or zeros.
std::pair<std::int64_t, std::int64_t> two_numbers(const char* path) {
  std::int64_t a = 0, b = 0;
  if (FILE* f = std::fopen(path, "r")) {
    if (std::fscanf(f, "%ld %ld", &a, &b) != 2) a = b = 0;
    std::fclose(f);
  }
  return {a, b};
}

// User + system clock ticks of a process (/proc/<pid>/stat fields 14 and 15), 0 when unreadable.
std::int64_t process_ticks(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  char buf[1024] = {};
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');  // the command name may hold spaces
  if (!p) return 0;
  long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return 0;
  return utime + stime;
}

// The ffmpeg child of this process, or -1.
pid_t ffmpeg_child() {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char buf[512] = {};
    FILE* f = std::fopen((e.path() / "stat").c_str(), "r");
    if (!f) continue;
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    int ppid = 0;
    const char* close = std::strrchr(buf, ')');
    if (std::strstr(buf, "(ffmpeg)") && close && std::sscanf(close + 2, "%*c %d", &ppid) == 1 && ppid == getpid())
      return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Busy and all clock ticks of every processor together (/proc/stat's first line).
std::pair<std::int64_t, std::int64_t> machine_ticks() {
  std::int64_t v[8] = {};
  if (FILE* f = std::fopen("/proc/stat", "r")) {
    if (std::fscanf(f, "cpu %ld %ld %ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &v[7]) != 8)
      std::fill(std::begin(v), std::end(v), 0);
    std::fclose(f);
  }
  std::int64_t all = 0;
  for (auto x : v) all += x;
  return {all - v[3] - v[4], all};
}

// What the machine did around one grab.
struct Around {
  std::int64_t server_run_ns = 0, server_wait_ns = 0;  // the X server on a processor / runnable, waiting
  std::int64_t own_wait_ns = 0;                        // the recording thread runnable, waiting
  std::int64_t own_minflt = 0;                         // the recording thread's minor faults
  std::int64_t encoder_ticks = 0;                      // ffmpeg's user + system ticks
  std::int64_t busy_ticks = 0, all_ticks = 0;          // every processor
};

struct GrabRecord {
  Clock::time_point start;
  std::int64_t ns = 0;  // the grab call alone
  Around delta;
};

// The real grabber, with the figures above read just before and just after each grab (outside the timed
// call; what the reads cost is printed).
class ProbedGrabber final : public ScreenGrabber {
 public:
  ProbedGrabber(std::unique_ptr<ScreenGrabber> inner, pid_t server, std::vector<GrabRecord>& out,
                std::vector<std::int64_t>& probe_ns)
      : inner_(std::move(inner)), out_(out), probe_ns_(probe_ns) {
    std::snprintf(server_path_, sizeof server_path_, "/proc/%d/schedstat", server);
  }
  std::optional<WindowCorner> window_corner(std::uint64_t id) override { return inner_->window_corner(id); }
  void prepare(std::uint32_t width, std::uint32_t height) override { inner_->prepare(width, height); }
  void grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& image) override {
    probed([&] { inner_->grab(x, y, width, height, image); });
  }
  ScreenPixels grab_pixels(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override {
    ScreenPixels pixels;
    probed([&] { pixels = inner_->grab_pixels(x, y, width, height); });
    return pixels;
  }

 private:
  template <typename Grab>
  void probed(const Grab& grab) {
    if (encoder_ < 0) encoder_ = ffmpeg_child();
    const auto p0 = Clock::now();
    const Around before = read();
    const auto t0 = Clock::now();
    grab();
    const auto t1 = Clock::now();
    const Around after = read();
    probe_ns_.push_back(((t0 - p0) + (Clock::now() - t1)).count());
    GrabRecord r{t0, (t1 - t0).count(), {}};
    r.delta.server_run_ns = after.server_run_ns - before.server_run_ns;
    r.delta.server_wait_ns = after.server_wait_ns - before.server_wait_ns;
    r.delta.own_wait_ns = after.own_wait_ns - before.own_wait_ns;
    r.delta.own_minflt = after.own_minflt - before.own_minflt;
    r.delta.encoder_ticks = after.encoder_ticks - before.encoder_ticks;
    r.delta.busy_ticks = after.busy_ticks - before.busy_ticks;
    r.delta.all_ticks = after.all_ticks - before.all_ticks;
    out_.push_back(r);
  }

  Around read() const {
    Around a;
    std::tie(a.server_run_ns, a.server_wait_ns) = two_numbers(server_path_);
    a.own_wait_ns = run_queue_wait_ns();
    struct rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    a.own_minflt = u.ru_minflt;
    if (encoder_ > 0) a.encoder_ticks = process_ticks(encoder_);
    std::tie(a.busy_ticks, a.all_ticks) = machine_ticks();
    return a;
  }
  std::unique_ptr<ScreenGrabber> inner_;
  std::vector<GrabRecord>& out_;
  std::vector<std::int64_t>& probe_ns_;
  char server_path_[64] = {};
  pid_t encoder_ = -1;
};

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
  long minor_faults = 0, major_faults = 0;  // the recording thread's, over the whole run
  std::vector<GrabRecord> grabs;
  std::vector<std::int64_t> probe_ns;
};

Ours record_ours(App& app, std::uint32_t fps, pid_t server) {
  Ours out;
  MonotonicClock clock;
  VideoSources sources = platform_video_sources(app, clock);
  sources.stats = &out.stats;
  sources.open_grabber = [&app, &out, server]() -> std::unique_ptr<ScreenGrabber> {
    return std::make_unique<ProbedGrabber>(app.platform().screen->open_grabber(), server, out.grabs, out.probe_ns);
  };
  VideoOptions o;
  o.fps = fps;
  o.scale_pct = 100;
  o.crf = 23;
  o.container = VideoContainer::kMkv;
  o.codec = "x264";
  o.capture_cursor = std::getenv("VIDEO_BENCH_NO_POINTER") == nullptr;  // drawn by default, as in the app
  VideoSession flags;
  const std::uint32_t monitor = app.platform().screen->monitors().at(0).id;
  Clock::time_point stop_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop_at = Clock::now();
    flags.request_stop(true);
  });
  struct rusage self0 {}, thread0 {}, self1 {}, thread1 {};
  std::int64_t waited0 = 0, waited1 = 0;
  Clock::time_point t0, t1;
  std::optional<Failure> failure;
  // The recording runs on a thread of its own, as in the application (whose allocations then come from
  // that thread's heap, not the main one's).
  std::thread recorder([&] {
    getrusage(RUSAGE_SELF, &self0);
    getrusage(RUSAGE_THREAD, &thread0);
    waited0 = run_queue_wait_ns();
    t0 = Clock::now();
    if (Result<> recorded = run_video_recording(app, monitor, {0, 0, 1920, 1080}, o, flags, sources); !recorded.ok())
      failure = recorded.failure();
    t1 = Clock::now();
    waited1 = run_queue_wait_ns();
    getrusage(RUSAGE_THREAD, &thread1);
    getrusage(RUSAGE_SELF, &self1);
  });
  recorder.join();
  stopper.join();
  if (failure) std::fprintf(stderr, "recording failed: %s\n", failure->text().c_str());
  const double wall = std::chrono::duration<double>(t1 - t0).count();
  out.thread_cpu_per_s = (cpu_seconds(thread1) - cpu_seconds(thread0)) / wall;
  out.process_cpu_per_s = (cpu_seconds(self1) - cpu_seconds(self0)) / wall;
  out.ffmpeg_cpu_per_s = out.stats.encoder_cpu_s / wall;
  out.stop_to_file_ms = std::chrono::duration<double, std::milli>(t1 - stop_at).count();
  out.run_queue_ms_per_s = ms(waited1 - waited0) / wall;
  out.involuntary_switches_per_s = static_cast<double>(thread1.ru_nivcsw - thread0.ru_nivcsw) / wall;
  out.minor_faults = thread1.ru_minflt - thread0.ru_minflt;
  out.major_faults = thread1.ru_majflt - thread0.ru_majflt;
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

// Every grab that outlasted the interval, with what happened meanwhile; then the same figures for the
// other grabs per grab, to compare.
void print_long_grabs(const Ours& ours, double target_ns) {
  const auto& s = ours.stats;
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  auto busy = [](const Around& a) { return a.all_ticks ? 100.0 * static_cast<double>(a.busy_ticks) / static_cast<double>(a.all_ticks) : 0.0; };
  Around rest;
  std::size_t rest_n = 0, long_n = 0;
  std::vector<std::int64_t> normal_minflt;
  for (const auto& g : ours.grabs) {
    if (static_cast<double>(g.ns) <= target_ns) {
      rest.server_run_ns += g.delta.server_run_ns;
      rest.server_wait_ns += g.delta.server_wait_ns;
      rest.own_wait_ns += g.delta.own_wait_ns;
      rest.own_minflt += g.delta.own_minflt;
      ++rest_n;
      continue;
    }
    if (++long_n > 12) continue;
    const double at = s.loop_start ? ms((g.start - *s.loop_start).count()) : 0;
    std::printf("    long grab at %.0f ms: %.1f ms; X server ran %.1f ms, waited for a processor %.1f ms; "
                "recording thread waited %.1f ms, %ld minor faults; ffmpeg used %.0f ms of CPU; machine %.0f %% busy\n",
                at, ms(g.ns), ms(g.delta.server_run_ns), ms(g.delta.server_wait_ns), ms(g.delta.own_wait_ns),
                static_cast<long>(g.delta.own_minflt), static_cast<double>(g.delta.encoder_ticks) * tick_ms,
                busy(g.delta));
  }
  if (long_n > 12) std::printf("    (%zu more long grabs)\n", long_n - 12);
  if (rest_n)
    std::printf("    other grabs (%zu), per grab: X server ran %.2f ms, waited %.3f ms; recording thread waited %.3f ms, "
                "%.1f minor faults; the probes read around each grab add p50 %.0f us to its pass\n",
                rest_n, ms(rest.server_run_ns) / static_cast<double>(rest_n),
                ms(rest.server_wait_ns) / static_cast<double>(rest_n), ms(rest.own_wait_ns) / static_cast<double>(rest_n),
                static_cast<double>(rest.own_minflt) / static_cast<double>(rest_n), percentile(ours.probe_ns, 0.5) / 1e3);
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
  if (const char* f = std::getenv("VIDEO_BENCH_FFMPEG")) app.settings_store()->set("ffmpegPath", f);

  const double copy_ms = memcpy_ms(std::size_t{1920} * 1080 * 4);
  std::printf("video loop, 1920x1080 region of a 1920x1080 Xvfb screen, libx264 veryfast crf 23, %.0f s each, %s\n",
              kSeconds, std::getenv("VIDEO_BENCH_NO_POINTER") ? "without the pointer" : "the pointer drawn");
  for (std::uint32_t fps : {30u, 60u}) {
    Ours ours = record_ours(app, fps, server.server_pid());
    const double peer = record_x11grab(server.display, fps, fake.root / "x11grab.mkv");
    const auto& s = ours.stats;
    const double target = 1e9 / fps;
    const double p50 = percentile(s.pass_interval_ns, 0.5), p99 = percentile(s.pass_interval_ns, 0.99);
    const double max = percentile(s.pass_interval_ns, 1.0);
    // The grab call alone (the loop's own grab time also holds the probes read around it).
    std::vector<std::int64_t> call_ns;
    for (const auto& g : ours.grabs) call_ns.push_back(g.ns);
    const double grab_ms = percentile(call_ns, 0.5) / 1e6;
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
    std::printf("    grab call p99 %.3f ms, max %.3f ms; wake after deadline p50 %.3f ms, p99 %.3f ms, max %.3f ms "
                "(%zu passes without a sleep)\n",
                percentile(call_ns, 0.99) / 1e6, percentile(call_ns, 1.0) / 1e6, percentile(wakes, 0.5) / 1e6,
                percentile(wakes, 0.99) / 1e6, percentile(wakes, 1.0) / 1e6, s.wake_late_ns.size() - wakes.size());
    std::printf("    recording thread: waited for a processor %.2f ms per s, %.1f involuntary switches per s, "
                "%ld minor and %ld major page faults; frame buffers made on the clock %llu\n",
                ours.run_queue_ms_per_s, ours.involuntary_switches_per_s, ours.minor_faults, ours.major_faults,
                static_cast<unsigned long long>(s.buffers_made_on_clock));
    print_long_grabs(ours, target);
  }
  return 0;
}
