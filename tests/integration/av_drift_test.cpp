// Two minutes of video with both tracks on a real X server and a real PulseAudio server whose devices keep
// clocks of their own: the microphone is a pipe source that this test feeds 48,048 frames a second (1,000 ppm
// fast), the output a pipe sink that it drains 47,952 frames a second (1,000 ppm slow). Every ten seconds a
// white flash is painted and, at that instant, a tone is written into the microphone and played into the
// output. Uncorrected, the last tone would land 120 ms off its flash; every one must stay within 40 ms, in
// both tracks. The output's tone is heard when the output's hardware (the drain) takes its first loud sample,
// and the system track is held to that instant: how long the player and the server took to hand the tone
// over (tens of milliseconds on a busy machine, a process the test does not pace) is the fixture's, not the
// recording's. Likewise the microphone's tone counts from when its device captured it: a server starved for
// longer than the feed can hold has the feed wait and the tone go in with the frames due after.
//
// bench/long_recording.sh runs it for an hour at 1080p (MORVANE_DRIFT_SECONDS, MORVANE_DRIFT_REGION "WxH",
// MORVANE_DRIFT_FPS); every run prints what the recording cost: the process tree's memory at minute 1
// (or halfway) and at the stop, the temporary files against raw PCM, the saved file, Stop to saved.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <thread>
#include <tuple>

#include "platform/linux/pulse_audio.hpp"
#include "flash_and_tone.hpp"
#include "pulse_server.hpp"
#include "record/temp_files.hpp"
#include "record/video_session.hpp"
#include "recording_fixture.hpp"
#include "unit/record/record_test_util.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::uint16_t kSide = 160;  // the flash window, at (0, 0)
constexpr auto kFlashEvery = 10s;

long env_or(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::stol(v) : fallback;
}

// Resident memory of this process and its children (the encoder), in kB.
long tree_rss_kb() {
  const auto rss_of = [](const std::filesystem::path& status) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0L;
  };
  long total = rss_of("/proc/self/status");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto paren = text.rfind(')');
    int ppid = 0;
    char state = 0;
    if (paren != std::string::npos && std::sscanf(text.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == getpid())
      total += rss_of(e.path() / "status");
  }
  return total;
}

std::uintmax_t folder_bytes(const std::filesystem::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  return total;
}
// A run that fails keeps what it recorded (the saved file, the temporary files, anything kept aside) in
// MORVANE_DRIFT_KEEP, or a folder of its own in the temporary folder, and says where: an hour is not
// rerun to look at its file.
struct KeptOnFailure {
  std::filesystem::path from;
  ~KeptOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    const char* keep = std::getenv("MORVANE_DRIFT_KEEP");
    const std::filesystem::path to = keep && *keep ? std::filesystem::path(keep)
                                                   : std::filesystem::temp_directory_path() /
                                                         ("morvane-drift-kept-" + std::to_string(::getpid()));
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(from, ec); !ec && it != decltype(it)(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::filesystem::path target = to / std::filesystem::relative(it->path(), from, ec);
      std::filesystem::create_directories(target.parent_path(), ec);
      std::filesystem::copy_file(it->path(), target, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) std::fprintf(stderr, "[drift] %s not kept: %s\n", it->path().c_str(), ec.message().c_str());
      ec.clear();
    }
    std::printf("[drift] the run failed: what it recorded is kept in %s\n", to.c_str());
  }
};

// The server runs the device threads of the modules it starts with at real-time priority, but a pipe
// source or sink loaded once it runs gets none, and on a busy machine its thread waits so long
// for a processor that the devices drop out (the feed's 170 ms fill up, the drain runs dry), where a
// desktop's sound card threads, real-time, do not. They are given what the startup null sink has.
void make_device_threads_realtime(pid_t server) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "pipe-source" && name != "pipe-sink") continue;
    const sched_param realtime{.sched_priority = 5};
    if (sched_setscheduler(std::stoi(task.path().filename().string()), SCHED_RR, &realtime) != 0)
      std::fprintf(stderr, "[drift] the server's %s thread not real-time: it may drop out on a busy machine\n",
                   name.c_str());
  }
}

constexpr double kFastRate = 48'048;
constexpr double kSlowRate = 47'952;

// A thread that moves frames through a FIFO at its own rate, on the monotonic clock: into a pipe source
// (a room's faint noise, 45 dB under full scale, so the track is never a compressor's digital silence, and
// a tone when asked) or out of a pipe sink (discarded, each sound's onset noted: when it was heard).
class PacedPipe {
 public:
  enum class Way { kFeed, kDrain };
  PacedPipe(std::filesystem::path fifo, Way way, double rate) : fifo_(std::move(fifo)), way_(way), rate_(rate) {
    thread_ = std::thread([this] { run(); });
  }
  ~PacedPipe() {
    done_ = true;
    thread_.join();
  }
  // The tone goes into the next frames fed.
  void tone(std::vector<float> samples) {
    std::lock_guard<std::mutex> l(mutex_);
    tone_ = std::move(samples);
    tone_at_ = 0;
  }
  // When each sound drained began (its first sample over a third of full scale after half a second quiet),
  // or when each tone fed was captured (the instant its first frame was due).
  std::vector<Steady::time_point> onsets() {
    std::lock_guard<std::mutex> l(mutex_);
    return onsets_;
  }

 private:
  void run() {
    // Non-blocking, so that the thread sees done_ even when the server stops taking or giving (a source
    // nobody records reads nothing): a frame that did not fit waits in `pending` for the next turn.
    // The thread is the device's hardware, whose clock a busy machine does not hold up: a feed starved for
    // 70 ms would hand its samples over that late, and the source would rightly place them there (a drop-out).
    // Real-time where allowed (root; the sound server's own threads already are).
    const sched_param realtime{.sched_priority = 10};
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) != 0)
      std::fprintf(stderr, "[drift] %s thread not real-time: its device may drop out on a busy machine\n",
                   way_ == Way::kFeed ? "microphone" : "output");
    const int fd = ::open(fifo_.c_str(), (way_ == Way::kFeed ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // The pipe's own buffer holds a few milliseconds, not the default 170: the sink then renders close to
    // when its sound is taken.
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
    const auto start = Steady::now();
    std::uint64_t moved = 0;
    std::vector<char> pending;
    std::vector<char> sink(64 * 1024);
    while (!done_) {
      const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
      const auto due = static_cast<std::uint64_t>(elapsed * rate_);
      // A device runs on from where it is: a pipe nobody read for a while (before the recording opened the
      // source) is not caught up with in one burst of what was due meanwhile.
      if (due > moved + static_cast<std::uint64_t>(rate_ / 10)) moved = due - static_cast<std::uint64_t>(rate_ / 100);
      if (way_ == Way::kFeed) {
        if (due > moved && pending.size() < 64 * 1024) {
          std::vector<float> block((due - moved) * 2, 0.0f);
          for (float& v : block) v = static_cast<float>(noise_()) / static_cast<float>(std::minstd_rand::max()) * 0.02f - 0.01f;
          {
            std::lock_guard<std::mutex> l(mutex_);
            // The device captures the tone with the frames due now: a server that stopped reading for long
            // enough (the feed then waits, and skips what was due meanwhile) has it captured later than sent.
            if (tone_at_ == 0 && !tone_.empty())
              onsets_.push_back(start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(moved / rate_)));
            for (std::size_t i = 0; i < block.size() && tone_at_ < tone_.size(); ++i) block[i] = tone_[tone_at_++];
          }
          const auto* bytes = reinterpret_cast<const char*>(block.data());
          pending.insert(pending.end(), bytes, bytes + block.size() * sizeof(float));
          moved = due;
        }
        const ssize_t n = pending.empty() ? 0 : ::write(fd, pending.data(), pending.size());
        if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
      } else if (due > moved) {
        const std::size_t want = std::min<std::size_t>((due - moved) * 8, sink.size());
        const ssize_t n = ::read(fd, sink.data(), want);
        if (n > 0) {
          const auto read_at = Steady::now();
          const std::size_t samples = static_cast<std::size_t>(n) / sizeof(float);
          for (std::size_t i = 0; i < samples; ++i) {
            float v = 0;
            std::memcpy(&v, sink.data() + i * sizeof(float), sizeof v);
            if (std::abs(v) < 0.3f) continue;
            // The sample left the device when this read took it; those after it in the read, later.
            const auto at = read_at - std::chrono::duration_cast<Steady::duration>(
                                          std::chrono::duration<double>((samples - i) / 2.0 / rate_));
            std::lock_guard<std::mutex> l(mutex_);
            if (!last_loud_ || at - *last_loud_ > 500ms) onsets_.push_back(at);
            last_loud_ = at;
          }
          moved += static_cast<std::uint64_t>(n) / 8;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    ::close(fd);
  }

  std::filesystem::path fifo_;
  Way way_;
  double rate_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<float> tone_;
  std::size_t tone_at_ = 0;
  std::minstd_rand noise_;
  std::vector<Steady::time_point> onsets_;
  std::optional<Steady::time_point> last_loud_;
  std::thread thread_;
};

struct AvDriftTest : test::RecordingFixture {
  static inline test::XServer* x = nullptr;
  static inline test::PulseServer* pulse_server = nullptr;
  static inline PulseAudioCapture* pulse = nullptr;
  static void SetUpTestSuite() {
    x = new test::XServer("1920x1080x24", false);
    pulse_server = new test::PulseServer();
    pulse = new PulseAudioCapture("Morvane tests");
  }
  static void TearDownTestSuite() {
    delete pulse;
    delete pulse_server;
    delete x;
  }
  AvDriftTest() : RecordingFixture(x->display) { f.app.platform().audio = pulse; }
};

TEST_F(AvDriftTest, EveryFlashAndItsToneStayTogetherForTwoMinutesOnDevicesThatDrift) {
  const std::filesystem::path mic_fifo = pulse_server->dir / "fast-mic";
  const std::filesystem::path out_fifo = pulse_server->dir / "slow-out";
  pulse_server->load({"module-pipe-source", "source_name=fastmic", "file=" + mic_fifo.string(), "format=float32le",
                      "rate=48000", "channels=2"});
  pulse_server->load({"module-pipe-sink", "sink_name=slowout", "file=" + out_fifo.string(), "format=float32le",
                      "rate=48000", "channels=2"});
  ASSERT_EQ(pulse_server->pactl({"set-default-sink", "slowout"}).first, 0);
  make_device_threads_realtime(pulse_server->pid());
  PacedPipe mic(mic_fifo, PacedPipe::Way::kFeed, kFastRate);
  PacedPipe out(out_fifo, PacedPipe::Way::kDrain, kSlowRate);
  test::StreamPlayer player(*pulse_server, "slowout", "morvane-tone");
  ASSERT_TRUE(player.connected()) << "the tone's player did not connect";

  test::FlashWindow flash_window(x->display, kSide);

  const auto length = std::chrono::seconds(env_or("MORVANE_DRIFT_SECONDS", 120));
  const char* container_env = std::getenv("MORVANE_DRIFT_CONTAINER");
  const std::string container = container_env && *container_env ? container_env : "mkv";
  const long fps = env_or("MORVANE_DRIFT_FPS", 60);
  long width = kSide, height = kSide;
  if (const char* region = std::getenv("MORVANE_DRIFT_REGION"); region && std::sscanf(region, "%ldx%ld", &width, &height) != 2)
    FAIL() << "MORVANE_DRIFT_REGION is WxH: " << region;
  call_ok("start_video_capture");
  call_ok("complete_video_capture",
          Json{{"monitorId", screen.monitors().at(0).id},
               {"rect", {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}}},
               {"opts", {{"fps", fps}, {"captureCursor", false}, {"delayMs", 0}, {"scalePct", 100},
                         {"container", container}, {"codec", "x264"}, {"bitrateKbps", 0}, {"crf", 30},
                         {"systemEnabled", true}, {"micEnabled", true}, {"micDevice", "fastmic"}}}});
  const std::filesystem::path temp = private_temp_dir_path(f.fake.desktop.temp);
  const KeptOnFailure kept{f.fake.root};
  ASSERT_TRUE(wait_until_encoding(temp));

  // Flashes at 2 s, 12 s, ... 112 s of the recording; each tone is 100 ms of 1 kHz, the flash lasts 1 s.
  const std::vector<float> tone = test::stereo_sine(1000, 0.8f, 0.1);
  const auto began = Steady::now();
  // When each flash and its tones were sent, and how long that took: a test held up in the middle of it on a
  // busy machine sent its tone and its flash apart, and that flash measures nothing.
  struct Stimulus {
    Steady::time_point sent;
    double at, took;
  };
  std::vector<Stimulus> stimuli;
  const auto early_sample = std::min<std::chrono::seconds>(60s, length / 2);
  std::optional<long> early_rss;
  for (auto at = 2s; at < length - 5s; at += kFlashEvery) {
    std::this_thread::sleep_until(began + at);
    // The fake shell keeps every event; the level meters' 40 a second would count as the recording's memory.
    f.fake.shell.forget_events("audio-level");
    if (!early_rss && at >= early_sample) early_rss = tree_rss_kb();
    const auto sent = Steady::now();
    mic.tone(tone);
    ASSERT_TRUE(player.play(tone));
    flash_window.paint(true);
    stimuli.push_back({sent, std::chrono::duration<double>(sent - began).count(),
                       std::chrono::duration<double>(Steady::now() - sent).count()});
    std::this_thread::sleep_until(began + at + 1s);
    flash_window.paint(false);
  }
  std::this_thread::sleep_until(began + length);
  f.fake.shell.forget_events("audio-level");
  const long late_rss = tree_rss_kb();
  const std::uintmax_t temp_bytes = folder_bytes(temp);
  std::map<std::string, std::uintmax_t> track_bytes;  // "mic", "system"
  {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(temp, ec))
      for (const char* track : {"mic", "system"})
        if (e.path().filename().string().ends_with(std::string("-") + track + ".aac")) track_bytes[track] = e.file_size(ec);
  }
  const auto stop_at = Steady::now();
  call_ok("stop_video_recording", {{"save", true}});
  ASSERT_TRUE(wait_for([this] { return !video_session_active(f.app); }, 600s));
  const double stop_to_saved = std::chrono::duration<double>(Steady::now() - stop_at).count();
  const std::vector<std::filesystem::path> files = saved_without_notices();
  ASSERT_EQ(files.size(), 1u);
  const double raw_pcm = 2.0 * 384'000 * static_cast<double>(length.count());
  std::printf("[cost] %lds at %ldx%ld %ld fps, both tracks, %s\n", static_cast<long>(length.count()), width, height,
              fps, container.c_str());
  std::printf("[cost] memory of the process tree: %.1f MB at %llds, %.1f MB at the stop (%+.1f MB)\n",
              early_rss.value_or(0) / 1024.0, static_cast<long long>(early_sample.count()), late_rss / 1024.0,
              (late_rss - early_rss.value_or(0)) / 1024.0);
  std::printf("[cost] temporary files at the stop: %.1f MB (raw PCM of both tracks alone: %.1f MB)\n",
              temp_bytes / 1e6, raw_pcm / 1e6);
  for (const auto& [track, bytes] : track_bytes)
    std::printf("[cost] %s track: %.0f bytes/s, %.1f %% of raw PCM (384,000 bytes/s)\n", track.c_str(),
                static_cast<double>(bytes) / static_cast<double>(length.count()),
                100.0 * static_cast<double>(bytes) / (384'000.0 * static_cast<double>(length.count())));
  std::printf("[cost] saved file %.1f MB: the free space its save needs; Stop to saved %.2f s\n",
              std::filesystem::file_size(files[0]) / 1e6, stop_to_saved);
  const std::vector<double> flashes = test::flash_times(files[0]);
  const std::vector<double> mic_tones = test::sound_times(files[0], 0);
  const std::vector<double> system_tones = test::sound_times(files[0], 1);
  const auto listed = [](const std::vector<double>& times) {
    std::string out;
    for (double t : times) out += " " + std::to_string(t);
    return out;
  };
  // Each flash's place on the file's timeline is where it was sent, from an origin: the median of where
  // each flash found puts it, so one frame that reached the file late moves no tone's mark. A starved
  // encoder drops whole flashes: each one found is matched to the send it lies nearest to (sends are 10 s
  // apart, the origin within a few seconds of 0), and a send without its flash is still measured by its
  // tones.
  constexpr double kHeldUp = 0.015;
  const auto nearest_send = [&](double flash_at) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < stimuli.size(); ++i)
      if (std::abs(flash_at - stimuli[i].at) < std::abs(flash_at - stimuli[best].at)) best = i;
    return best;
  };
  std::vector<double> origins;
  for (double flash_at : flashes)
    if (const Stimulus& s = stimuli[nearest_send(flash_at)]; s.took < kHeldUp) origins.push_back(flash_at - s.at);
  ASSERT_GE(origins.size() * 3, stimuli.size() * 2)
      << "too few flashes found, or the test was held up while sending most of them; flashes:" << listed(flashes);
  std::sort(origins.begin(), origins.end());
  const double origin = origins[origins.size() / 2];
  std::vector<std::optional<double>> flash_of(stimuli.size());
  for (double flash_at : flashes) {
    const std::size_t i = nearest_send(flash_at);
    if (std::abs(flash_at - origin - stimuli[i].at) < kFlashEvery.count() / 2.0 && !flash_of[i]) flash_of[i] = flash_at;
  }
  std::string missing;
  for (std::size_t i = 0; i < stimuli.size(); ++i)
    if (!flash_of[i]) missing += " " + std::to_string(stimuli[i].at);
  std::printf("[drift] %zu of %zu flashes found in the video%s%s\n", stimuli.size() - std::count(flash_of.begin(), flash_of.end(), std::nullopt),
              stimuli.size(), missing.empty() ? "" : "; none for those sent at (s):", missing.c_str());
  ASSERT_FALSE(mic_tones.empty()) << "no tone in the microphone track";
  ASSERT_FALSE(system_tones.empty()) << "no tone in the system track";
  // How long after its send each output tone was heard, and each microphone tone captured.
  const std::vector<Steady::time_point> heard = out.onsets();
  const std::vector<Steady::time_point> fed = mic.onsets();
  const auto after_send = [](const std::vector<Steady::time_point>& times, Steady::time_point sent) -> std::optional<double> {
    const auto it = std::find_if(times.begin(), times.end(), [&](Steady::time_point t) { return t >= sent - 20ms; });
    if (it == times.end() || *it - sent >= 1s) return std::nullopt;
    return std::chrono::duration<double>(*it - sent).count();
  };
  // Each send against the tone nearest to it in each track (a track may hold a sound of its own too, such
  // as the first blocks a pipe hands over): every send must have its tone close by.
  const auto nearest = [](const std::vector<double>& times, double to) {
    double best = times.front();
    for (double t : times)
      if (std::abs(t - to) < std::abs(best - to)) best = t;
    return best;
  };
  struct Offsets {
    double at, mic, system;
  };
  std::vector<Offsets> measured;
  for (std::size_t i = 0; i < stimuli.size(); ++i) {
    const Stimulus& s = stimuli[i];
    const double mark = origin + s.at;
    const std::optional<double> played_after = after_send(heard, s.sent);
    const std::optional<double> fed_after = after_send(fed, s.sent);
    if (!played_after || !fed_after) {
      ADD_FAILURE() << "the tone sent at " << s.at << " s was not " << (played_after ? "fed to the microphone" : "played");
      continue;
    }
    const double mic_off = nearest(mic_tones, mark + *fed_after) - mark - *fed_after;
    const double system_off = nearest(system_tones, mark + *played_after) - mark - *played_after;
    char flash_text[48] = "no flash";
    if (flash_of[i]) std::snprintf(flash_text, sizeof flash_text, "flash %+6.1f ms", (*flash_of[i] - mark) * 1000);
    std::printf("[drift] send %zu at %7.3f s: %s, microphone %+6.1f ms (captured %.1f ms after), system %+6.1f ms "
                "(played %.1f ms after)\n",
                i, mark, flash_text, mic_off * 1000, *fed_after * 1000, system_off * 1000, *played_after * 1000);
    if (s.took >= kHeldUp) {
      std::printf("[drift] send %zu not measured: sending it took %.0f ms\n", i, s.took * 1000);
      continue;
    }
    measured.push_back({s.at, mic_off, system_off});
    EXPECT_LT(std::abs(mic_off), 0.04) << "microphone, sent at " << mark << " s";
    EXPECT_LT(std::abs(system_off), 0.04) << "system, sent at " << mark << " s";
  }
  // Each track's drift over the run: its offsets in the first minutes against the last (a third of the run
  // each, at most five minutes), median and furthest.
  const double window = std::min(300.0, static_cast<double>(length.count()) / 3);
  const auto summary = [&](const char* name, double Offsets::*track, double from, double to) {
    std::vector<double> v;
    for (const Offsets& o : measured)
      if (o.at >= from && o.at < to) v.push_back(o.*track);
    if (v.empty()) return std::string(name) + " none";
    std::sort(v.begin(), v.end());
    const double worst = std::abs(v.front()) > std::abs(v.back()) ? v.front() : v.back();
    char text[160];
    std::snprintf(text, sizeof text, "%s median %+.1f ms, furthest %+.1f ms (%zu)", name, v[v.size() / 2] * 1000,
                  worst * 1000, v.size());
    return std::string(text);
  };
  const double run_s = static_cast<double>(length.count());
  for (const auto& [label, from, to] : {std::tuple{"first", 0.0, window}, std::tuple{"last", run_s - window, run_s},
                                        std::tuple{"all", 0.0, run_s}})
    std::printf("[drift] %s %.0f s: %s; %s\n", label, to - from, summary("microphone", &Offsets::mic, from, to).c_str(),
                summary("system", &Offsets::system, from, to).c_str());
  EXPECT_LE(mic_tones.size(), stimuli.size() + 1) << "sounds in the microphone track:" << listed(mic_tones);
  EXPECT_LE(system_tones.size(), stimuli.size() + 1) << "sounds in the system track:" << listed(system_tones);
}

}  // namespace
}  // namespace morvane
