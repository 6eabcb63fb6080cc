// Audio tracks, meters and the microphone list against a real PulseAudio server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/linux/pulse_audio.hpp"
#include "pulse_server.hpp"
#include "record/audio_recorder.hpp"
#include "record/level_monitor.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/record/record_test_util.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct AudioTest : ::testing::Test {
  static inline test::PulseServer* server = nullptr;
  static inline std::vector<pid_t> keep_awake;
  static void SetUpTestSuite() {
    server = new test::PulseServer;
    // A second output whose loopback feeds a real capture source: the "microphone" of these tests.
    server->load({"module-null-sink", "sink_name=room"});
    server->load({"module-remap-source", "source_name=room_mic", "master=room.monitor",
                  "source_properties=device.description=RoomMic"});
    server->pactl({"set-default-source", "room_mic"});
    // An idle null sink renders in blocks of up to two seconds and applies a new stream's latency only at
    // its next block, losing the start of a tone; streams of silence keep both rendering in small blocks,
    // as a sound card does.
    for (const char* sink : {"speakers", "room"})
      keep_awake.push_back(server->play(std::vector<float>(2 * 48000 * 240, 0.0f), sink));
    std::this_thread::sleep_for(500ms);
  }
  static void TearDownTestSuite() {
    for (pid_t p : keep_awake) test::stop(p);
    keep_awake.clear();
    delete server;
    server = nullptr;
  }

  PulseAudioCapture pulse{"Morvane tests"};
  fake::FakePlatform fake;
  TaskPool tasks{2};
  App app{with_pulse(fake.platform()), tasks, {"morvane"}};
  std::vector<pid_t> players;

  Platform with_pulse(Platform p) {
    p.audio = &pulse;
    return p;
  }
  ~AudioTest() override {
    for (pid_t p : players) test::stop(p);
  }

  // Tones are checked for their level over a whole second: the player must not run dry on a busy machine.
  void play(const std::vector<float>& samples, const std::string& sink) {
    players.push_back(server->play(samples, sink, 300));
  }
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::vector<Json> levels(const std::string& channel) {
    std::vector<Json> out;
    for (const auto& e : fake.shell.events())
      if (e.event == "audio-level" && e.payload["channel"] == channel) out.push_back(e.payload);
    return out;
  }
  bool level_rose(const std::string& channel, double above) {
    for (const auto& l : levels(channel))
      if (l["rms"].get<double>() > above) return true;
    return false;
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& e : fake.shell.events())
      if (e.event == "recording-warning") out.push_back(e.payload["message"]);
    return out;
  }
  static std::vector<float> read_track(const std::filesystem::path& path) {
    const std::string bytes = test::read_text(path);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
  }
  // The left channel of the middle second of the loud part of a track.
  static std::vector<float> loud_middle(const std::vector<float>& samples) {
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2)
      if (std::fabs(samples[i]) > 0.1f) {
        first = std::min(first, i);
        last = i;
      }
    if (first >= last || last - first < 2 * 48000 * 2) return {};
    std::vector<float> mono;
    const std::size_t mid = (first + last) / 2 / 2 * 2;
    for (std::size_t i = mid - 48000; i < mid + 48000; i += 2) mono.push_back(samples[i]);
    return mono;
  }
  static void expect_tone(const std::vector<float>& mono, double hz, double amplitude) {
    ASSERT_FALSE(mono.empty()) << "no loud part of at least two seconds";
    // The level of the median 50 ms block (a whole number of periods of either tone): a source that
    // dropped a few blocks on a loaded machine still shows its level, a wrong gain does not pass.
    constexpr std::size_t kBlock = 48000 / 20;
    std::vector<double> levels;
    for (std::size_t at = 0; at + kBlock <= mono.size(); at += kBlock) {
      double sum = 0;
      for (std::size_t i = at; i < at + kBlock; ++i) sum += static_cast<double>(mono[i]) * mono[i];
      levels.push_back(std::sqrt(sum / kBlock));
    }
    std::sort(levels.begin(), levels.end());
    const auto quiet = std::count_if(levels.begin(), levels.end(), [&](double l) { return l < amplitude / 4; });
    EXPECT_NEAR(levels[levels.size() / 2], amplitude / std::sqrt(2.0), 0.01)
        << quiet << " of " << levels.size() << " blocks nearly silent, the quietest at " << levels.front();
    const double at_tone = test::goertzel_power(mono, hz);
    for (double other : {hz / 2, hz * 1.5, hz * 2})
      EXPECT_GT(at_tone, 1000 * test::goertzel_power(mono, other)) << other << " Hz";
  }
};

TEST_F(AudioTest, ListsCaptureSourcesNotLoopbacks) {
  const auto devices = enumerate_audio_devices(app);
  std::vector<std::string> ids;
  for (const auto& d : devices) {
    ids.push_back(d.id);
    if (d.id == "room_mic") {
      EXPECT_EQ(d.name, "RoomMic");
    }
  }
  EXPECT_EQ(ids, std::vector<std::string>{"room_mic"}) << "speakers.monitor and room.monitor are loopbacks";
}

TEST_F(AudioTest, ToneIntoTheDefaultOutputIsTheSystemTrack) {
  AudioRecorder recorder = audio_recorder_start(app, false, true, std::nullopt);
  play(test::stereo_sine(1000, 0.5f, 4.0), "speakers");
  ASSERT_TRUE(wait_until([&] { return level_rose("system", 0.3); })) << "the meter never rose";
  ASSERT_TRUE(wait_until([&] { return waitpid(players.back(), nullptr, WNOHANG) == players.back(); }));
  players.pop_back();
  std::this_thread::sleep_for(100ms);
  const FinishedTracks tracks = recorder.stop();
  ASSERT_TRUE(tracks.system);
  expect_tone(loud_middle(read_track(tracks.system->path)), 1000, 0.5);
  const auto events = levels("system");
  EXPECT_EQ(events.back(), serialize_audio_level("system", 0, 0));
  std::filesystem::remove(tracks.system->path);
}

TEST_F(AudioTest, SilentSystemTrackFollowsTheClock) {
  // A suspended output delivers nothing: the track is padding alone. A running null output delivers
  // silence. Either way the track is as long as the time the stream ran, in whole frames.
  for (bool suspended : {true, false}) {
    SCOPED_TRACE(suspended ? "suspended output" : "running output");
    server->pactl({"suspend-sink", "speakers", suspended ? "1" : "0"});
    AudioRecorder recorder = audio_recorder_start(app, false, true, std::nullopt);
    std::this_thread::sleep_for(1200ms);
    const auto stop_called = Clock::now();
    const FinishedTracks tracks = recorder.stop();
    const auto stop_returned = Clock::now();
    ASSERT_TRUE(tracks.system);
    const auto bytes_at = [&](Clock::time_point t) {
      return static_cast<std::uint64_t>(std::chrono::duration<double>(t - tracks.system->started_at).count() *
                                        384'000) / 8 * 8;
    };
    const std::string content = test::read_text(tracks.system->path);
    EXPECT_EQ(content.size() % 8, 0u);
    EXPECT_GE(content.size(), bytes_at(stop_called));
    // A running stream may hand over the few samples it captured while it was being set up.
    EXPECT_LE(content.size(), bytes_at(stop_returned) + (suspended ? 0 : 3840));
    EXPECT_EQ(read_track(tracks.system->path), std::vector<float>(content.size() / 4, 0.0f));
    std::filesystem::remove(tracks.system->path);
  }
  server->pactl({"suspend-sink", "speakers", "0"});
}

TEST_F(AudioTest, UnknownMicrophoneRecordsTheDefault) {
  AudioRecorder recorder = audio_recorder_start(app, true, false, std::string("no_such_source"));
  play(test::stereo_sine(440, 0.5f, 3.0), "room");
  ASSERT_TRUE(wait_until([&] { return level_rose("mic", 0.3); })) << "the default microphone was not recorded";
  ASSERT_TRUE(wait_until([&] { return waitpid(players.back(), nullptr, WNOHANG) == players.back(); }));
  players.pop_back();
  const FinishedTracks tracks = recorder.stop();
  ASSERT_TRUE(tracks.mic);
  expect_tone(loud_middle(read_track(tracks.mic->path)), 440, 0.5);
  std::filesystem::remove(tracks.mic->path);
}

TEST_F(AudioTest, SourceUnloadedMidRecordingWarnsOnceAndKeepsThePartialTrack) {
  const std::string module = server->load({"module-remap-source", "source_name=doomed_mic", "master=room.monitor"});
  test::StderrCapture err;
  AudioRecorder recorder = audio_recorder_start(app, true, false, std::string("doomed_mic"));
  play(test::stereo_sine(440, 0.5f, 8.0), "room");
  ASSERT_TRUE(wait_until([&] { return level_rose("mic", 0.3); }));
  ASSERT_EQ(server->pactl({"unload-module", module}).first, 0);
  const auto unloaded = Clock::now();
  // Not moved to the default microphone (the rescue module would): the track fails and says so.
  ASSERT_TRUE(wait_until([&] { return !warnings().empty(); })) << err.text();
  EXPECT_GE(Clock::now() - unloaded, 250 * kAudioPollInterval);
  std::this_thread::sleep_for(300ms);
  const FinishedTracks tracks = recorder.stop();
  EXPECT_EQ(warnings(), std::vector<std::string>{std::string(kMicStoppedWarning)});
  EXPECT_TRUE(err.contains("[audio] mic device failed 250x, keeping partial track: ")) << err.text();
  ASSERT_TRUE(tracks.mic) << "the partial track survives";
  const auto samples = read_track(tracks.mic->path);
  const auto loud = std::count_if(samples.begin(), samples.end(), [](float x) { return std::fabs(x) > 0.1f; });
  EXPECT_GT(loud, 0);
  EXPECT_EQ(levels("mic").back(), serialize_audio_level("mic", 0, 0));
  std::filesystem::remove(tracks.mic->path);
}

TEST_F(AudioTest, MonitorMetersFollowTheSound) {
  start_level_monitor(app, true, true, std::nullopt);
  play(test::stereo_sine(1000, 1.0f, 2.0), "speakers");
  ASSERT_TRUE(wait_until([&] {
    for (const auto& l : levels("system"))
      if (std::fabs(l["rms"].get<double>() - std::sqrt(0.5)) < 0.02 && l["peak"].get<double>() > 0.99) return true;
    return false;
  })) << "no level of a full-scale sine (rms 0.707, peak 1)";
  stop_level_monitor(app);
  EXPECT_EQ(levels("mic").back(), serialize_audio_level("mic", 0, 0));
  EXPECT_EQ(levels("system").back(), serialize_audio_level("system", 0, 0));
  EXPECT_FALSE(level_rose("mic", 0.01)) << "nothing played into the microphone";
}

}  // namespace
}  // namespace morvane
