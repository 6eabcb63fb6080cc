#include "record/audio_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "../app/app_fixture.hpp"
#include "record_test_util.hpp"
#include "stderr_capture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using fake::pcm_of;

TEST(LevelAccumulator, RmsAndPeakOfKnownSignals) {
  std::vector<float> square, sine, quiet_with_nan;
  for (int i = 0; i < 4800; ++i) {
    square.push_back(i % 2 ? 1.0f : -1.0f);
    sine.push_back(static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * (i / 2) / 48000.0)));
  }
  quiet_with_nan = {0.25f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
  struct Case {
    const char* name;
    std::vector<float> samples;
    float rms;
    float peak;
  } cases[] = {
      {"full-scale square", square, 1.0f, 1.0f},
      {"full-scale sine", sine, static_cast<float>(std::sqrt(0.5)), 1.0f},
      {"silence", std::vector<float>(960, 0.0f), 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LevelAccumulator level;
    const auto bytes = pcm_of(c.samples);
    level.add(bytes.data(), bytes.size());
    EXPECT_EQ(level.samples, c.samples.size());
    EXPECT_NEAR(level.rms(), c.rms, 1e-3);
    EXPECT_NEAR(level.peak, c.peak, 1e-6);
  }

  LevelAccumulator level;
  auto bytes = pcm_of(quiet_with_nan);
  bytes.push_back(0xff);  // a trailing partial sample is not a sample
  level.add(bytes.data(), bytes.size());
  EXPECT_EQ(level.samples, 4u);
  EXPECT_EQ(level.peak, 0.5f);  // the NaN leaves the peak alone
  EXPECT_EQ(LevelAccumulator{}.rms(), 0.0f);
}

TEST(AudioPadding, ExpectedLengthInWholeFramesAtMostASecond) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds elapsed;
    std::chrono::nanoseconds lag;
    std::uint64_t written;
    std::uint64_t pad;
  } cases[] = {
      {"before the lag has passed", 40ms, 50ms, 0, 0},
      {"exactly at the lag", 50ms, 50ms, 0, 0},
      {"a millisecond behind", 51ms, 50ms, 0, 384},
      {"less than a frame behind", 20us, 0ns, 0, 0},   // 7.68 bytes
      {"rounded down to a frame", 30us, 0ns, 0, 8},    // 11.52 bytes
      {"partly written", 1s, 0ns, 384'000 - 13, 8},    // 13 bytes short: one whole frame
      {"written ahead", 1s, 0ns, 500'000, 0},
      {"capped at a second", 10s, 50ms, 0, 384'000},
      {"long recordings stay exact", 3600s + 1ms, 0ns, 3600ull * 384'000, 384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio_padding_bytes(c.elapsed, c.lag, c.written), c.pad);
  }
}

TEST(AudioGap, OnlyGapsWiderThanTheToleranceArePaddedAndThenWhole) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds position;
    std::uint64_t written;
    std::uint64_t pad;
  } cases[] = {
      {"on time", 1s, 384'000, 0},
      {"ahead", 1s, 400'000, 0},
      {"behind by the tolerance exactly", 1s, 384'000 - 7'680, 0},
      {"behind by a frame more", 1s, 384'000 - 7'688, 7'688},
      {"rounded down to a frame", 1s, 384'000 - 7'693, 7'688},
      {"a second at most", 5s, 0, 384'000},
      {"a position before the start", -1s, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio_gap_bytes(c.position, 20ms, c.written), c.pad);
  }
  EXPECT_EQ(audio_bytes_duration(384'000), 1s);
  EXPECT_EQ(audio_bytes_duration(8), std::chrono::nanoseconds(20'833));  // a frame, rounded down
}

TEST(AudioLevelJson, KeysInOrder) {
  EXPECT_EQ(serialize_audio_level("mic", 0.5f, 1.0f).dump(), R"({"channel":"mic","rms":0.5,"peak":1.0})");
}

// The loop on the fake platform and a scripted clock: every pass takes exactly the 8 ms sleep unless the
// clock says otherwise.
struct WorkerTest : ::testing::Test {
  test::AppFixture f;
  test::ScratchDir scratch;
  fake::ScriptedClock clock;
  std::atomic<bool> stop{false};
  std::filesystem::path track = scratch / "track.pcm";
  AudioStartSlot start;

  void stop_at(std::chrono::nanoseconds when) {
    clock.on_sleep = [this, when](std::chrono::nanoseconds now) {
      if (now >= when) stop = true;
    };
  }
  std::uint64_t run(AudioSource source, std::optional<std::string> device = std::nullopt, bool with_file = true) {
    return audio_track_worker(f.app, source, device, with_file ? std::optional(track) : std::nullopt,
                              with_file ? &start : nullptr, stop, clock);
  }
  std::vector<Json> levels(const std::string& channel) {
    std::vector<Json> out;
    for (const auto& e : f.fake.shell.events())
      if (e.event == "audio-level" && e.payload["channel"] == channel) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& e : f.fake.shell.events())
      if (e.event == "recording-warning") out.push_back(e.payload["message"]);
    return out;
  }
};

TEST_F(WorkerTest, SilentSystemTrackIsAsLongAsTheClockInWholeFrames) {
  // 1.2345 s of a suspended output: nothing arrives, the padding makes the whole track.
  for (auto length : {std::chrono::nanoseconds(1'234'500'000), std::chrono::nanoseconds(8'000'013)}) {
    SCOPED_TRACE(length.count());
    stop = false;
    clock.on_sleep = nullptr;
    const auto started = clock.elapsed();
    clock.on_sleep = [&](std::chrono::nanoseconds now) { stop = now - started >= length; };
    const std::uint64_t bytes = run(AudioSource::kSystem);
    const auto ran = clock.elapsed() - started;
    const std::uint64_t expected = static_cast<std::uint64_t>(ran.count() * 384'000.0L / 1e9L) / 8 * 8;
    EXPECT_EQ(bytes, expected);
    const std::string content = test::read_text(track);
    EXPECT_EQ(content.size(), expected);
    EXPECT_EQ(content.find_first_not_of('\0'), std::string::npos);
    ASSERT_TRUE(*start.lock());
    EXPECT_EQ(**start.lock(), clock.origin() + started);
  }
}

TEST_F(WorkerTest, NoPassPadsMoreThanASecond) {
  // A machine so slow that every pass takes three seconds. Passes at 0 s (not behind yet), 3 s and 6 s (a
  // second each), and the end tops the track up by one more second only.
  clock.pass_cost = 3s - 8ms;
  stop_at(9s);
  EXPECT_EQ(run(AudioSource::kSystem), 3 * 384'000u);
}

TEST_F(WorkerTest, SoundAfterASuspendedStartLandsWhereItWasPlayed) {
  // Nothing for the first half second (an idle output is suspended), then sound at the real rate.
  const std::vector<std::uint8_t> pass_of_sound = pcm_of(std::vector<float>(8 * 48 * 2, 0.25f));  // 8 ms
  f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
    if (clock.elapsed() >= 500ms) out.insert(out.end(), pass_of_sound.begin(), pass_of_sound.end());
  };
  stop_at(1s);
  const std::uint64_t bytes = run(AudioSource::kSystem);
  const std::string content = test::read_text(track);
  ASSERT_EQ(content.size(), bytes);
  EXPECT_EQ(bytes, 384'000u);  // the sound keeps the track on time: no padding once it flows
  // The padding trails the clock by 50 ms, and the first pass with sound drains what came during the
  // 8 ms before it: the sound lands at most 58 ms early, never late.
  const auto first_sound = content.find_first_not_of('\0') / 8 * 8;
  EXPECT_GE(first_sound, 442 * 384u);
  EXPECT_LE(first_sound, 500 * 384u);
}

TEST_F(WorkerTest, TheStreamsTimingPutsEverySoundWhereItWasCaptured) {
  // A device whose frame k is captured at `first` + k / 48 kHz (from the open) and reaches the stream
  // `transit` later; frames captured in [lost_from, lost_until) never arrive; its timing is known from
  // `timing_from` on. Frames captured in [500 ms, 530 ms) are a click. Every pass takes its 8 ms.
  using std::chrono::nanoseconds;
  struct Case {
    const char* name;
    AudioSource source;
    nanoseconds first, transit, lost_from, lost_until, timing_from;
    nanoseconds started;  // the track's time 0
    // Once, from `held_at` on, a timing question is held up this long before it is answered (a busy
    // machine: the sound server's lock taken by its own thread, the worker preempted).
    nanoseconds held_at{0}, held_for{0};
  } cases[] = {
      {"a microphone that captured before it reported ready", AudioSource::kMicrophone, -30ms, 20ms, 0ms, 0ms, 0ms,
       -30ms},
      {"system audio longer on its way than the clock's lag", AudioSource::kSystem, -5ms, 80ms, 0ms, 0ms, 0ms, -5ms},
      {"a loopback handed over before it is played", AudioSource::kSystem, 15ms, -15ms, 0ms, 0ms, 0ms, 15ms},
      {"frames the server dropped are silence in their place", AudioSource::kSystem, 0ms, 10ms, 300ms, 400ms, 0ms,
       0ms},
      // Suspended for 200 ms: no timing, so the clock pads and time 0 stays at the open.
      {"an output that wakes after the padding began", AudioSource::kSystem, 200ms, 10ms, 0ms, 0ms, 210ms, 0ms},
      {"a microphone whose timing question was held up", AudioSource::kMicrophone, 0ms, 10ms, 0ms, 0ms, 0ms, 0ms,
       450ms, 90ms},
      {"system audio whose timing question was held up", AudioSource::kSystem, 0ms, 10ms, 0ms, 0ms, 0ms, 0ms, 450ms,
       90ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stop = false;
    clock.on_sleep = nullptr;
    const nanoseconds opened = clock.elapsed();
    const auto captured = [&](std::uint64_t k) { return opened + c.first + nanoseconds(k * 62'500 / 3); };
    std::uint64_t next = 0, handed = 0;
    f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
      for (; captured(next) + c.transit <= clock.elapsed(); ++next) {
        const nanoseconds at = captured(next) - opened;
        if (at >= c.lost_from && at < c.lost_until) continue;
        const float v = at >= 500ms && at < 530ms ? 0.8f : 0.25f;
        const auto frame = pcm_of({v, v});
        out.insert(out.end(), frame.begin(), frame.end());
        ++handed;
      }
    };
    bool held = false;
    f.fake.audio.delay = [&](AudioSource) -> std::optional<nanoseconds> {
      if (c.held_for > 0ns && !held && clock.elapsed() - opened >= c.held_at) {
        held = true;
        clock.advance(c.held_for);
      }
      if (clock.elapsed() - opened < c.timing_from) return std::nullopt;
      return clock.elapsed() - captured(next);
    };
    clock.on_sleep = [&](nanoseconds now) { stop = now - opened >= 1s; };
    run(c.source);

    ASSERT_TRUE(*start.lock());
    EXPECT_EQ(**start.lock() - (clock.origin() + opened), c.started);
    std::vector<float> left;  // the left channel of every frame in the file
    const std::string content = test::read_text(track);
    for (std::size_t at = 0; at + 8 <= content.size(); at += 8) {
      float v = 0;
      std::memcpy(&v, content.data() + at, sizeof v);
      left.push_back(v);
    }
    const auto frame_of = [&](nanoseconds at) { return static_cast<double>((at - c.started).count()) * 48e-6; };
    const auto first_sound = std::find_if(left.begin(), left.end(), [](float v) { return v != 0; });
    const auto click = std::find(left.begin(), left.end(), 0.8f);
    ASSERT_NE(click, left.end());
    EXPECT_NEAR(static_cast<double>(first_sound - left.begin()), frame_of(c.first), 1);
    EXPECT_NEAR(static_cast<double>(click - left.begin()), frame_of(500ms), 1);
    EXPECT_EQ(static_cast<std::uint64_t>(std::count_if(left.begin(), left.end(), [](float v) { return v != 0; })),
              handed)
        << "every frame handed out is in the track, once";
  }
}

TEST_F(WorkerTest, ADeviceWhoseClockDriftsStaysWhereItsSoundWasCaptured) {
  // Two minutes of a device delivering 48,048 or 47,952 frames a second of the system's clock (1,000 ppm
  // fast or slow) with exact timing, a click 1 s and 119 s in: uncorrected, the last click would land
  // 118 ms off. Both land where they were captured, and the track lasts as long as the recording.
  using std::chrono::nanoseconds;
  for (const double rate : {48'048.0, 47'952.0}) {
    for (const AudioSource source : {AudioSource::kMicrophone, AudioSource::kSystem}) {
      SCOPED_TRACE(std::to_string(rate) + (source == AudioSource::kSystem ? " system" : " mic"));
      stop = false;
      clock.on_sleep = nullptr;
      const nanoseconds opened = clock.elapsed();
      const auto captured = [&](std::uint64_t k) { return opened + nanoseconds(static_cast<std::int64_t>(k * 1e9 / rate)); };
      std::uint64_t next = 0;
      const auto click = [](nanoseconds at) { return (at >= 1s && at < 1030ms) || (at >= 119s && at < 119030ms); };
      f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
        for (; captured(next) + 10ms <= clock.elapsed(); ++next) {
          const float v = click(captured(next) - opened) ? 0.8f : 0.25f;
          const auto frame = pcm_of({v, v});
          out.insert(out.end(), frame.begin(), frame.end());
        }
      };
      f.fake.audio.delay = [&](AudioSource) -> std::optional<nanoseconds> { return clock.elapsed() - captured(next); };
      clock.on_sleep = [&](nanoseconds now) { stop = now - opened >= 120s; };
      const std::uint64_t bytes = run(source);

      const std::string content = test::read_text(track);
      ASSERT_EQ(content.size(), bytes);
      std::vector<std::size_t> click_starts;  // frames where a click begins
      float before = 0;
      for (std::size_t at = 0; at + 8 <= content.size(); at += 8) {
        float v = 0;
        std::memcpy(&v, content.data() + at, sizeof v);
        if (v == 0.8f && before != 0.8f) click_starts.push_back(at / 8);
        before = v;
      }
      ASSERT_EQ(click_starts.size(), 2u);
      EXPECT_NEAR(static_cast<double>(click_starts[0]), 48'000.0, 48 * 3);
      EXPECT_NEAR(static_cast<double>(click_starts[1]), 119 * 48'000.0, 48 * 3);
      // Up to the stop, less the 10 ms in transit and the last pass.
      EXPECT_GE(static_cast<double>(bytes / 8), 120 * 48'000.0 - 48 * 30);
      EXPECT_LE(static_cast<double>(bytes / 8), 120 * 48'000.0 + 48 * 3);
    }
  }
}

TEST_F(WorkerTest, LevelEventsEveryFiftyMillisecondsAndAFinalZero) {
  // A square wave of 0.5 arrives in every pass; the level goes out at the first pass 50 ms after the last.
  const auto square = pcm_of({0.5f, -0.5f, 0.5f, -0.5f});
  f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), square.begin(), square.end());
  };
  std::vector<std::pair<std::chrono::nanoseconds, std::size_t>> seen;  // (time, events so far)
  clock.on_sleep = [&](std::chrono::nanoseconds now) {
    seen.emplace_back(now, levels("mic").size());
    stop = now >= 1s;
  };
  run(AudioSource::kMicrophone, std::nullopt, false);

  const auto events = levels("mic");
  // Passes at 0, 8, 16, ... ms: the 50 ms are reached at 56 ms, 112 ms, ...: 17 in the first 1000 ms.
  ASSERT_EQ(events.size(), 18u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_FLOAT_EQ(events[i]["rms"].get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(events[i]["peak"].get<float>(), 0.5f);
  }
  EXPECT_EQ(events.back(), serialize_audio_level("mic", 0, 0));
  // Never two events within 50 ms of each other.
  std::chrono::nanoseconds last_event_at{0};
  std::size_t count = 0;
  for (const auto& [at, so_far] : seen) {
    if (so_far > count) {
      EXPECT_GE(at - 8ms - last_event_at, 50ms) << "event " << so_far;
      last_event_at = at - 8ms;
      count = so_far;
    }
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(WorkerTest, SilentSourceStillSendsLevelsOnTime) {
  stop_at(200ms);
  run(AudioSource::kSystem, std::nullopt, false);
  const auto events = levels("system");
  ASSERT_EQ(events.size(), 4u);  // 56, 112, 168 ms and the final one
  for (const auto& e : events) EXPECT_EQ(e, serialize_audio_level("system", 0, 0));
}

TEST_F(WorkerTest, TwoHundredFiftyFailedPassesInARowEndTheTrackOnce) {
  struct Case {
    const char* name;
    AudioSource source;
    bool with_file;
    int failures_before_recovery;  // then one good pass, then failures for good
    int drains;
    std::vector<std::string> warnings;
  } cases[] = {
      {"microphone of a recording", AudioSource::kMicrophone, true, 0, 250, {std::string(kMicStoppedWarning)}},
      {"system audio of a recording", AudioSource::kSystem, true, 0, 250, {std::string(kSystemStoppedWarning)}},
      {"a good pass restarts the count", AudioSource::kMicrophone, true, 249, 500, {std::string(kMicStoppedWarning)}},
      {"a monitor never warns", AudioSource::kMicrophone, false, 0, 250, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.fake.shell.clear_events();
    stop = false;
    int drains = 0;
    const auto sound = pcm_of({0.5f, 0.5f});
    f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
      ++drains;
      if (drains == c.failures_before_recovery + 1 && c.failures_before_recovery > 0) {
        out.insert(out.end(), sound.begin(), sound.end());
        return;
      }
      out.insert(out.end(), sound.begin(), sound.end());  // bytes read before a failure are kept
      throw std::runtime_error("Entity killed");
    };
    stop_at(60s);  // never reached
    test::StderrCapture err;
    const std::uint64_t bytes = run(c.source, std::nullopt, c.with_file);
    EXPECT_EQ(drains, c.drains);
    EXPECT_EQ(warnings(), c.warnings);
    const std::string channel(audio_channel_name(c.source));
    EXPECT_TRUE(err.contains("[audio] " + channel + " device failed 250x, keeping partial track: Entity killed"))
        << err.text();
    if (c.with_file) {
      EXPECT_GT(bytes, 0u);  // what arrived stays in the track
      EXPECT_EQ(test::read_text(track).size(), bytes);
    }
    EXPECT_EQ(levels(channel).back(), serialize_audio_level(channel, 0, 0));
  }
}

TEST_F(WorkerTest, AFollowThatFailedIsToldOnceForEachFailureAndTheTrackGoesOn) {
  const auto sound = pcm_of(std::vector<float>(96, 0.25f));
  f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), sound.begin(), sound.end());
  };
  int asked = 0;
  f.fake.audio.follow_failure = [&](AudioSource) -> std::optional<std::string> {
    ++asked;
    if (asked == 10 || asked == 40) return "moving to the new output failed: No such entity";
    return std::nullopt;
  };
  stop_at(800ms);
  test::StderrCapture err;
  const std::uint64_t bytes = run(AudioSource::kSystem);
  EXPECT_EQ(warnings(), (std::vector<std::string>(2, std::string(kSystemFollowWarning))));
  // The main window is not on the screen: the desktop shows it too.
  {
    std::lock_guard<std::mutex> lock(f.fake.desktop.mutex);
    ASSERT_EQ(f.fake.desktop.notifications.size(), 2u);
    EXPECT_EQ(f.fake.desktop.notifications[0],
              std::make_pair(std::string("Recording warning"), std::string(kSystemFollowWarning)));
  }
  EXPECT_TRUE(err.contains("[audio] system could not follow the new output: moving to the new output failed: No such entity"))
      << err.text();
  EXPECT_GT(asked, 90);             // asked on every pass, to the stop
  EXPECT_GE(bytes, 100u * sound.size());  // nothing of the track was lost
  // A level monitor records nothing, so it has nothing to tell.
  f.fake.shell.clear_events();
  stop = false;
  asked = 0;
  stop_at(400ms);
  run(AudioSource::kSystem, std::nullopt, false);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(WorkerTest, MicrophoneIdThatCannotBeOpenedRecordsTheDefault) {
  f.fake.audio.microphones = {{"usb-mic", "USB Microphone"}};
  struct Case {
    const char* name;
    AudioSource source;
    std::optional<std::string> id;
    std::vector<std::optional<std::string>> opened;
  } cases[] = {
      {"a known id", AudioSource::kMicrophone, "usb-mic", {"usb-mic"}},
      {"an unknown id", AudioSource::kMicrophone, "unplugged", {"unplugged", std::nullopt}},
      {"the empty id", AudioSource::kMicrophone, "", {"", std::nullopt}},
      {"no id", AudioSource::kMicrophone, std::nullopt, {std::nullopt}},
      {"system audio ignores the id", AudioSource::kSystem, std::nullopt, {std::nullopt}},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stop = true;  // the loop ends at once; only the opening matters here
    run(c.source, c.id);
    const auto opens = f.fake.audio.opens();
    std::vector<std::optional<std::string>> ids;
    for (std::size_t i = before; i < opens.size(); ++i) {
      EXPECT_EQ(opens[i].source, c.source);
      ids.push_back(opens[i].device_id);
    }
    EXPECT_EQ(ids, c.opened);
    before = opens.size();
  }
  EXPECT_EQ(f.fake.audio.open_streams(), 0);
}

TEST_F(WorkerTest, SetupFailuresEndTheWorkerWithTheirCause) {
  f.fake.audio.open_failure[AudioSource::kMicrophone] = "No such entity";
  try {
    run(AudioSource::kMicrophone);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such entity");
  }
  EXPECT_TRUE(std::filesystem::exists(track));  // created before the device: the caller deletes it
  EXPECT_FALSE(*start.lock());
  EXPECT_TRUE(levels("mic").empty());

  const auto unwritable = scratch / "missing-folder" / "track.pcm";
  EXPECT_THROW(audio_track_worker(f.app, AudioSource::kSystem, std::nullopt, unwritable, &start, stop, clock),
               std::runtime_error);
  EXPECT_EQ(f.fake.audio.opens().size(), 1u);  // no device is opened for a file that cannot be created
}

TEST_F(WorkerTest, WriteFailuresKeepThePartialTrack) {
  // /dev/full takes the open and fails every write with "No space left on device".
  struct Case {
    const char* name;
    AudioSource source;
    std::size_t block_bytes;  // what each pass delivers
    std::string log;
    bool leaves_early;  // the loop ends at the failure, not at the stop
    std::chrono::milliseconds stop = 60s;
  } cases[] = {
      {"captured data", AudioSource::kMicrophone, 16384, "[audio] mic write failed, keeping partial track: No space left", true},
      {"padding", AudioSource::kSystem, 0, "[audio] system pad write failed, keeping partial track: No space left", true},
      // Small blocks stay in the file's buffer until the end: its last write is the one that fails.
      {"the last flush", AudioSource::kMicrophone, 64, "[audio] mic flush failed: No space left", false, 400ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stop = false;
    int passes = 0;
    f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
      ++passes;
      out.resize(out.size() + c.block_bytes);
    };
    stop_at(c.stop);
    test::StderrCapture err;
    audio_track_worker(f.app, c.source, std::nullopt, std::filesystem::path("/dev/full"), &start, stop, clock);
    EXPECT_TRUE(err.contains(c.log)) << err.text();
    if (c.leaves_early) {
      EXPECT_LT(passes, 100);  // the loop left at the failure
    } else {
      EXPECT_GT(passes, 10);  // to the stop, 50 passes of 8 ms, below one buffer's worth
    }
    EXPECT_TRUE(warnings().empty());
    const std::string channel(audio_channel_name(c.source));
    EXPECT_EQ(levels(channel).back(), serialize_audio_level(channel, 0, 0));
  }
}

}  // namespace
}  // namespace morvane
