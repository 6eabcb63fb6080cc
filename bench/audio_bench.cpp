// Audio capture against a private PulseAudio server:
// - level event spacing of a running meter, p50 and p99, against the 50 ms the meters are promised;
// - capture latency, from a tone's playback start to the first level above silence, against the sound
//   server's own recorder (pacat --record at a 10 ms latency) seeing the same tone, in pairs whose order
//   alternates; the figure is the median of the pairs' ratios (both include the player's start-up);
// - CPU seconds per second of a recording with both tracks (this process: the track and main-loop threads),
//   against two pacat recorders of the same sources for the same time.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "fake_platform.hpp"
#include "integration/pulse_server.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "record/audio_recorder.hpp"
#include "record/level_monitor.hpp"

namespace {

using namespace morvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLatencyPairs = 7;
constexpr auto kSpacingRun = 5s;
constexpr auto kCpuRun = 5s;

// Level events with the instant they were sent.
class TimedShell : public fake::FakeShell {
 public:
  void emit(std::string_view event, const Json& payload) override {
    if (event != "audio-level") return;
    std::lock_guard<std::mutex> l(mutex);
    levels.push_back({Clock::now(), payload["channel"].get<std::string>(), payload["rms"].get<double>()});
  }
  struct Level {
    Clock::time_point at;
    std::string channel;
    double rms;
  };
  std::mutex mutex;
  std::vector<Level> levels;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double cpu_seconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits for a child and answers its CPU seconds.
double reap(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  return cpu_seconds(usage);
}

// pacat recording a source to standard output; answers the delay from `played` to the first loud sample.
double pacat_latency_ms(test::PulseServer& server, const std::vector<float>& tone) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t rec = fork();
  if (rec == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("pacat", "pacat", "--record", "--device=speakers.monitor", "--format=float32le", "--rate=48000",
           "--channels=2", "--latency-msec=10", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Let the recorder settle, as the meter has before a tone.
  std::vector<char> buf(4096);
  const auto settle_until = Clock::now() + 300ms;
  while (Clock::now() < settle_until) read(out[0], buf.data(), buf.size());
  const auto played = Clock::now();
  const pid_t player = server.play(tone, "speakers");
  double latency = -1;
  std::size_t carry = 0;
  while (latency < 0) {
    const ssize_t n = read(out[0], buf.data() + carry, buf.size() - carry);
    if (n <= 0) break;
    const std::size_t have = carry + static_cast<std::size_t>(n);
    for (std::size_t i = 0; i + 4 <= have; i += 4) {
      float x;
      std::memcpy(&x, buf.data() + i, 4);
      if (std::fabs(x) > 0.1f) {
        latency = ms(Clock::now() - played);
        break;
      }
    }
    carry = have % 4;
    std::memmove(buf.data(), buf.data() + have - carry, carry);
  }
  kill(rec, SIGTERM);
  close(out[0]);
  reap(rec);
  test::stop(player);
  return latency;
}

// The meter of system audio: delay from the tone's start to the first level above silence.
double meter_latency_ms(App& app, TimedShell& shell, test::PulseServer& server, const std::vector<float>& tone) {
  start_level_monitor(app, false, true, std::nullopt);
  std::this_thread::sleep_for(300ms);
  const auto played = Clock::now();
  const pid_t player = server.play(tone, "speakers");
  double latency = -1;
  const auto deadline = played + 5s;
  while (latency < 0 && Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> l(shell.mutex);
      for (const auto& level : shell.levels)
        if (level.at > played && level.rms > 0.1) {
          latency = ms(level.at - played);
          break;
        }
    }
    std::this_thread::sleep_for(1ms);
  }
  stop_level_monitor(app);
  test::stop(player);
  std::lock_guard<std::mutex> l(shell.mutex);
  if (std::getenv("AUDIO_BENCH_TRACE"))
    for (const auto& level : shell.levels) std::printf("  %+.1f ms rms %.3f\n", ms(level.at - played), level.rms);
  shell.levels.clear();
  return latency;
}

}  // namespace

int main() {
  test::PulseServer server;
  server.load({"module-null-sink", "sink_name=room"});
  server.load({"module-remap-source", "source_name=room_mic", "master=room.monitor"});
  server.pactl({"set-default-source", "room_mic"});

  // An idle null sink renders in blocks of up to two seconds and applies a new stream's latency only at its
  // next block, so a tone could wait that long for any recorder. A stream of silence keeps it rendering in
  // small blocks, as a sound card does, for the whole run.
  const pid_t keep_awake = server.play(std::vector<float>(2 * 48000 * 90, 0.0f), "speakers");
  std::this_thread::sleep_for(500ms);

  PulseAudioCapture pulse("Morvane bench");
  fake::FakePlatform fake;
  TimedShell shell;
  Platform platform = fake.platform();
  platform.shell = &shell;
  platform.audio = &pulse;
  TaskPool tasks(2);
  App app(platform, tasks, {"morvane"});

  // Spacing: a meter of both sources for a few seconds, sound on one of them.
  const pid_t player = server.play(test::stereo_sine(1000, 0.5f, 6.0), "speakers");
  start_level_monitor(app, true, true, std::nullopt);
  std::this_thread::sleep_for(kSpacingRun);
  stop_level_monitor(app);
  test::stop(player);
  std::vector<double> gaps;
  {
    std::lock_guard<std::mutex> l(shell.mutex);
    for (const std::string channel : {"mic", "system"}) {
      std::optional<Clock::time_point> last;
      for (std::size_t i = 0; i + 1 < shell.levels.size(); ++i) {  // the final zero level is not periodic
        if (shell.levels[i].channel != channel) continue;
        if (last) gaps.push_back(ms(shell.levels[i].at - *last));
        last = shell.levels[i].at;
      }
    }
    shell.levels.clear();
  }
  const double p50 = percentile(gaps, 0.5), p99 = percentile(gaps, 0.99);
  std::printf("audio level spacing: p50 %.1f ms (%.2fx of 50 ms), p99 %.1f ms (%.2fx), %zu gaps\n", p50, p50 / 50,
              p99, p99 / 50, gaps.size());

  // Latency, in alternating pairs.
  const auto tone = test::stereo_sine(1000, 0.5f, 1.0);
  std::vector<double> ours, theirs, ratios;
  for (int i = 0; i < kLatencyPairs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = meter_latency_ms(app, shell, server, tone);
      b = pacat_latency_ms(server, tone);
    } else {
      b = pacat_latency_ms(server, tone);
      a = meter_latency_ms(app, shell, server, tone);
    }
    if (a < 0 || b <= 0) {
      std::printf("latency pair %d failed (meter %.1f ms, pacat %.1f ms)\n", i, a, b);
      continue;
    }
    ours.push_back(a);
    theirs.push_back(b);
    ratios.push_back(a / b);
  }
  if (!ratios.empty())
    std::printf("tone to level rise: median %.1f ms, pacat --record %.1f ms: %.2fx (median of %zu pairs)\n",
                percentile(ours, 0.5), percentile(theirs, 0.5), percentile(ratios, 0.5), ratios.size());

  // CPU: a recording of both tracks, against two pacat recorders of the same sources.
  const pid_t music = server.play(test::stereo_sine(440, 0.3f, 12.0), "speakers");
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  auto t0 = Clock::now();
  AudioRecorder recorder = audio_recorder_start(app, true, true, std::nullopt);
  std::this_thread::sleep_for(kCpuRun);
  FinishedTracks tracks = recorder.stop();
  const double our_wall = std::chrono::duration<double>(Clock::now() - t0).count();
  getrusage(RUSAGE_SELF, &after);
  const double our_cpu = (cpu_seconds(after) - cpu_seconds(before)) / our_wall;
  for (const auto* t : {&tracks.mic, &tracks.system})
    if (*t) std::filesystem::remove((*t)->path);

  t0 = Clock::now();
  pid_t recorders[2];
  const char* sources[2] = {"--device=room_mic", "--device=speakers.monitor"};
  for (int i = 0; i < 2; ++i) {
    recorders[i] = fork();
    if (recorders[i] == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      execlp("pacat", "pacat", "--record", sources[i], "--format=float32le", "--rate=48000", "--channels=2",
             "--latency-msec=10", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  std::this_thread::sleep_for(kCpuRun);
  double pacat_cpu = 0;
  for (pid_t r : recorders) {
    kill(r, SIGTERM);
    pacat_cpu += reap(r);
  }
  pacat_cpu /= std::chrono::duration<double>(Clock::now() - t0).count();
  test::stop(music);
  std::printf("CPU per second of a two-track recording: %.4f s, two pacat recorders %.4f s: %.2fx\n", our_cpu,
              pacat_cpu, our_cpu / pacat_cpu);
  test::stop(keep_awake);
  return 0;
}
