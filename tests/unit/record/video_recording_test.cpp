// The recording loop and its finish on scripted devices and a scripted clock, with the fake ffmpeg as a
// real child process: start checks, countdown, limits, failed grabs, window follow, the encoder's death,
// and what becomes of the files.
#include "record/frame_pool.hpp"
#include "record/video_recording.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "capture/file_names.hpp"
#include "record/ffmpeg.hpp"
#include "record/temp_files.hpp"
#include "record_test_util.hpp"
#include "scripted_clock.hpp"
#include "stderr_capture.hpp"
#include "unit/capture/capture_fixture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using fake::ScriptedClock;

struct Grab {
  DeviceRect rect;
  double at_s = 0;
};

// The script of one recording, pass by pass.
struct Script {
  // Called before each grab with the pass number (0-based); may throw to fail the grab.
  std::function<void(int pass)> before_grab;
  std::function<std::optional<WindowCorner>(int pass)> corner;
  // The layout the grabber reports as changed before the grab of a pass.
  std::function<std::optional<std::vector<MonitorDesc>>(int pass)> layout;
  std::function<std::optional<std::uint64_t>(double at_s)> free_bytes;
};

// A grabber readied for a size, after how many grabs.
struct Prepared {
  std::uint32_t width = 0, height = 0;
  std::size_t grabs_before = 0;
  bool operator==(const Prepared&) const = default;
};

class ScriptedGrabber : public ScreenGrabber {
 public:
  ScriptedGrabber(Script& script, ScriptedClock& clock, std::vector<Grab>& grabs, std::vector<Prepared>& prepared)
      : script_(script), clock_(clock), grabs_(grabs), prepared_(prepared) {}
  void prepare(std::uint32_t w, std::uint32_t h) override { prepared_.push_back({w, h, grabs_.size()}); }
  void grab(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, RgbaImage& out) override {
    const int pass = passes_++;
    if (script_.before_grab) script_.before_grab(pass);
    grabs_.push_back({{x, y, w, h}, clock_.seconds_elapsed()});
    out.width = w;
    out.height = h;
    out.pixels.assign(static_cast<std::size_t>(w) * h * 4, 200);
  }
  std::optional<WindowCorner> window_corner(std::uint64_t) override {
    return script_.corner ? script_.corner(passes_) : std::nullopt;
  }
  std::optional<std::vector<MonitorDesc>> changed_layout() override {
    auto now = script_.layout ? script_.layout(passes_) : std::nullopt;
    if (now) seen_ = *now;
    return now;
  }
  bool monitor_unchanged(const MonitorDesc& m) override {
    return seen_.empty() || std::any_of(seen_.begin(), seen_.end(), [&](const MonitorDesc& s) {
             return s.id == m.id && s.x == m.x && s.y == m.y && s.width == m.width && s.height == m.height;
           });
  }

 private:
  Script& script_;
  ScriptedClock& clock_;
  std::vector<Grab>& grabs_;
  std::vector<Prepared>& prepared_;
  int passes_ = 0;
  std::vector<MonitorDesc> seen_;  // the layout as last reported, none yet: every monitor unchanged
};

struct LoopTest : test::CaptureFixture {
  LoopTest() { set_monitors({{1, 0, 0, 64, 48, 1.0f, true}, {2, 64, 0, 32, 32, 1.0f, false}}); }

  VideoOptions options(std::uint32_t fps = 2, VideoContainer container = VideoContainer::kMkv) {
    VideoOptions o;
    o.fps = fps;
    o.scale_pct = 100;
    o.crf = 23;
    o.container = container;
    o.codec = "x264";
    return o;
  }

  VideoSources sources() {
    VideoSources s;
    s.monitors = [this] { return monitors; };
    s.open_grabber = [this] { return std::make_unique<ScriptedGrabber>(script, clock, grabs, prepared); };
    s.temp_free_bytes = [this]() -> std::optional<std::uint64_t> {
      if (script.free_bytes) return script.free_bytes(clock.seconds_elapsed());
      return std::uint64_t{1} << 40;
    };
    s.temp_dir = [this] { return temp_dir(); };
    s.ffmpeg = [this] { return ffmpeg.program.string(); };
    s.hardware_available = [](const std::string&) { return false; };
    // The real tracks on the fake platform's audio, which delivers what `fake.audio.drain` writes.
    s.start_audio = [this](const VideoOptions& o) {
      ++audio_starts;
      return audio_recorder_start(app, o.mic_enabled, o.system_enabled, o.mic_device);
    };
    s.wall_clock = [this] { return wall; };
    s.clock = &clock;
    s.stats = &stats;
    return s;
  }

  // An encoder that takes one byte and then nothing until the grab of pass `last` (whatever the machine's
  // speed: the loop runs on the test's clock), then keeps its whole input as input.mkv.
  void read_from_last_grab(int last) {
    test::write_text(ffmpeg.dir / "mode", "keep-input-on-release");
    script.before_grab = [this, last, prev = script.before_grab](int pass) {
      if (pass == last) test::write_text(ffmpeg.dir / "release", "");
      if (prev) prev(pass);
    };
  }

  // Stops the recording (saving or not) once `passes` grabs have run.
  void stop_after(int passes, bool save = true) {
    script.before_grab = [this, passes, save, prev = script.before_grab](int pass) {
      if (pass + 1 >= passes) flags.request_stop(save);
      if (prev) prev(pass);
    };
  }

  // The failure's text, as the recording thread tells it; nullopt when the recording succeeded.
  static std::optional<std::string> failure_text(const Result<>& r) {
    if (r.ok()) return std::nullopt;
    return r.failure().text();
  }

  std::optional<std::string> record(const VideoOptions& o, DeviceRect rect = {4, 4, 20, 10},
                                    std::uint32_t monitor = 1) {
    return failure_text(run_video_recording(app, monitor, rect, o, flags, sources()));
  }

  std::vector<std::string> temp_files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(temp_dir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> events_named(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : fake.shell.events())
      if (e.event == name) out.push_back(e.payload.is_object() ? e.payload.value("message", "") : e.payload.dump());
    return out;
  }
  std::string saved_name(const std::string& ext, int n = 1) { return recording_file_name(wall, n, ext); }

  std::vector<MonitorDesc> monitors{{1, 0, 0, 64, 48, 1.0f, true}, {2, 64, 0, 32, 32, 1.0f, false}};
  Script script;
  ScriptedClock clock;
  std::vector<Grab> grabs;
  std::vector<Prepared> prepared;
  VideoLoopStats stats;
  // Where the recorder and its tracks write: the private folder under the fake desktop's temporary one.
  std::filesystem::path temp_dir() { return recording_temp_dir(app); }
  // Where what cannot be saved is kept aside: the data folder's, which no reboot empties.
  std::filesystem::path kept_dir() { return kept_recordings_dir(app); }
  std::vector<std::string> kept_files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(kept_dir())) out.push_back(e.path().filename().string());
    return out;
  }
  test::FakeFfmpeg ffmpeg{"ok"};
  VideoSession flags;
  Instant wall{1'780'000'000, 0};
  int audio_starts = 0;
};

std::vector<std::string> encode_runs(const test::FakeFfmpeg& f) {
  std::vector<std::string> out;
  for (const auto& run : f.runs())
    if (std::find(run.begin(), run.end(), "pipe:0") != run.end()) out.push_back(run.back());
  return out;
}

// Stops the recording after `polls` sleeps of the countdown (25 ms each).
struct StoppingClock : LoopClock {
  StoppingClock(LoopClock& inner, VideoSession flags, int polls) : inner(inner), flags(flags), polls(polls) {}
  Clock::time_point now() override { return inner.now(); }
  void sleep_until(Clock::time_point d) override {
    inner.sleep_until(d);
    if (++sleeps == polls) flags.request_stop(true);
  }
  LoopClock& inner;
  VideoSession flags;
  int polls;
  int sleeps = 0;
};

TEST_F(LoopTest, StopDuringTheCountdownLeavesNothingAndSaysNothing) {
  VideoOptions o = options();
  o.delay_ms = 60'000;
  StoppingClock stopping(clock, flags, 120);  // three seconds in
  VideoSources s = sources();
  s.clock = &stopping;
  EXPECT_EQ(failure_text(run_video_recording(app, 1, {0, 0, 16, 16}, o, flags, s)), std::nullopt);
  EXPECT_NEAR(clock.seconds_elapsed(), 3.0, 0.001);
  EXPECT_TRUE(grabs.empty());
  EXPECT_TRUE(events_named("video-recording-started").empty());
  EXPECT_TRUE(encode_runs(ffmpeg).empty());
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(LoopTest, CountdownIsCappedAtTenSecondsAndThenStartedIsSent) {
  VideoOptions o = options();
  o.delay_ms = 60'000;
  stop_after(1);
  EXPECT_EQ(record(o), std::nullopt);
  ASSERT_EQ(grabs.size(), 1u);
  EXPECT_NEAR(grabs[0].at_s, 10.0, 0.001);
  EXPECT_EQ(events_named("video-recording-started").size(), 1u);
}

TEST_F(LoopTest, FreeSpaceRefusalComesBeforeAnythingStarts) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> free;
    bool refused;
  };
  const Case cases[] = {
      {"400 MiB", 400ull << 20, true},
      {"one byte short of 500 MiB", 524'288'000 - 1, true},
      {"exactly 500 MiB", 524'288'000, false},
      {"unknown", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flags = VideoSession{};
    grabs.clear();
    fake.shell.clear_events();
    script = Script{};
    script.free_bytes = [&c](double) { return c.free; };
    stop_after(1, false);
    const auto result = record(options());
    if (c.refused) {
      EXPECT_EQ(result, "not enough free disk space to record (need at least 500 MB free on the temp drive)");
      EXPECT_TRUE(grabs.empty());
      EXPECT_TRUE(events_named("video-recording-started").empty());
    } else {
      EXPECT_EQ(result, std::nullopt);
      EXPECT_EQ(grabs.size(), 1u);
    }
    EXPECT_TRUE(temp_files().empty());
  }
  EXPECT_EQ(encode_runs(ffmpeg).size(), 2u);
}

TEST_F(LoopTest, UnknownMonitorIsRefused) {
  EXPECT_EQ(record(options(), {0, 0, 8, 8}, 9), "monitor not found");
  EXPECT_TRUE(ffmpeg.runs().empty());
}

TEST_F(LoopTest, FailedGrabsRepeatTheLastFrameAndTheirNumberingRestartsAfterARecovery) {
  // 2 fps: passes 2..21 fail (10 s), 22..24 succeed, 25..26 fail, stop at pass 30.
  script.before_grab = [](int pass) {
    if ((pass >= 2 && pass <= 21) || pass == 25 || pass == 26) throw std::runtime_error("display busy");
  };
  stop_after(30);
  test::StderrCapture err;
  EXPECT_EQ(record(options()), std::nullopt);
  const std::string text = err.text();
  EXPECT_NE(text.find("[video] capture_region failed (#20), reusing last frame: display busy\n"), std::string::npos);
  EXPECT_EQ(text.find("(#21)"), std::string::npos);
  std::size_t firsts = 0;
  for (std::size_t at = 0; (at = text.find("(#1), reusing last frame", at)) != std::string::npos; ++at) ++firsts;
  EXPECT_EQ(firsts, 2u);
  EXPECT_NE(text.find("(#2), reusing last frame"), std::string::npos);
  EXPECT_EQ(text.find("stopping"), std::string::npos);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].capture_type, "video");
  EXPECT_TRUE(events_named("recording-warning").empty());
}

TEST_F(LoopTest, GrabsFailingFromTheStartFor30SecondsEndTheRecording) {
  script.before_grab = [](int) { throw std::runtime_error("display gone"); };
  test::StderrCapture err;
  const auto result = record(options());
  ASSERT_TRUE(result);
  EXPECT_EQ(first_error_line(*result), "screen capture failed before any frame was grabbed: display gone");
  // 2 fps: failures at 0, 0.5, ... 30 s.
  EXPECT_NE(err.text().find("[video] capture_region failed for 30s (61x), stopping: display gone\n"),
            std::string::npos)
      << err.text();
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(capture_files().empty());
}

TEST_F(LoopTest, GrabsFailingFor30SecondsAfterFramesSaveWithAWarning) {
  script.before_grab = [](int pass) {
    if (pass >= 4) throw std::runtime_error("display gone");
  };
  EXPECT_EQ(record(options()), std::nullopt);
  EXPECT_EQ(events_named("recording-warning"), std::vector<std::string>{kKeptFailingWarning});
  EXPECT_EQ(capture_files(), std::vector<std::filesystem::path>{captures_dir / saved_name("mkv")});
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(LoopTest, TwoHourLimitEndsAndSaves) {
  EXPECT_EQ(record(options(1), {0, 0, 4, 4}), std::nullopt);
  EXPECT_EQ(grabs.size(), 7200u);
  EXPECT_NEAR(clock.seconds_elapsed(), 7200.0, 0.001);
  EXPECT_TRUE(events_named("recording-warning").empty());
  ASSERT_EQ(rows().size(), 1u);
}

TEST_F(LoopTest, LowDiskDuringTheRecordingWarnsAndSaves) {
  script.free_bytes = [](double at_s) -> std::optional<std::uint64_t> {
    return at_s >= 5.0 ? 400ull << 20 : 1ull << 40;
  };
  EXPECT_EQ(record(options()), std::nullopt);
  EXPECT_EQ(events_named("recording-warning"), std::vector<std::string>{kLowDiskWarning});
  // Checked every 3 s: at 3 s there was room, at 6 s not.
  ASSERT_FALSE(grabs.empty());
  EXPECT_NEAR(grabs.back().at_s, 5.5, 0.001);
  ASSERT_EQ(rows().size(), 1u);
}

TEST_F(LoopTest, AnEncoderThatDiesEndsTheRecordingWithTheWriteFailureAndTheTail) {
  test::write_text(ffmpeg.dir / "mode", "die-after-frame");
  // Lets the encoder (a real process) make progress between passes.
  clock.on_sleep = [](std::chrono::nanoseconds) { std::this_thread::sleep_for(2ms); };
  const auto result = record(options(30), {0, 0, 32, 32});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->rfind("ffmpeg pipe write failed: ", 0), 0u) << *result;
  EXPECT_NE(result->find("last line: encoder gave up"), std::string::npos);
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(capture_files().empty());
}

TEST_F(LoopTest, FollowedWindowMovesTheGrabAcrossMonitors) {
  VideoOptions o = options();
  o.capture_mode = VideoCaptureMode::kWindow;
  o.window_id = 0x2a00007;
  // Passes 0-1 at (10, 5); 2-3 minimised; 4-5 on the second monitor; 6-7 closed; 8 off every monitor.
  script.corner = [](int pass) -> std::optional<WindowCorner> {
    if (pass < 2) return WindowCorner{10, 5};
    if (pass < 4) return std::nullopt;
    if (pass < 6) return WindowCorner{70, 3};
    if (pass < 8) return std::nullopt;
    return WindowCorner{500, -40};
  };
  stop_after(9);
  EXPECT_EQ(record(o, {0, 0, 20, 10}), std::nullopt);
  const std::vector<std::pair<std::int32_t, std::int32_t>> want = {
      {10, 5}, {10, 5}, {10, 5}, {10, 5}, {70, 3}, {70, 3}, {70, 3}, {70, 3}, {64 + 12, 0}};
  ASSERT_EQ(grabs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(grabs[i].rect.x, want[i].first) << "pass " << i;
    EXPECT_EQ(grabs[i].rect.y, want[i].second) << "pass " << i;
  }
}

TEST_F(LoopTest, FollowedWindowIsFollowedOverTheLayoutOfNowAndItsMonitorGoneEndsAndSaves) {
  VideoOptions o = options();
  o.capture_mode = VideoCaptureMode::kWindow;
  o.window_id = 7;
  // Pass 2: a third monitor added at (96, 0), where the window goes; pass 4: every monitor moved right by
  // 10 and the window back on the first (which the layout at the start would take for changed, and end);
  // pass 6: the first gone.
  const std::vector<MonitorDesc> start = monitors;
  script.layout = [start](int pass) -> std::optional<std::vector<MonitorDesc>> {
    if (pass != 2 && pass != 4 && pass != 6) return std::nullopt;
    std::vector<MonitorDesc> now = start;
    now.push_back({3, 96, 0, 40, 40, 1.0f, false});
    if (pass >= 4)
      for (MonitorDesc& m : now) m.x += 10;
    if (pass == 6) now.erase(now.begin());
    return now;
  };
  script.corner = [](int pass) -> std::optional<WindowCorner> {
    if (pass < 2) return WindowCorner{4, 4};
    if (pass < 4) return WindowCorner{100, 6};
    return WindowCorner{14, 4};
  };
  stop_after(20);
  EXPECT_EQ(record(o, {0, 0, 20, 10}), std::nullopt);
  const std::vector<std::pair<std::int32_t, std::int32_t>> want = {{4, 4}, {4, 4}, {100, 6}, {100, 6}, {14, 4}, {14, 4}};
  ASSERT_EQ(grabs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(grabs[i].rect.x, want[i].first) << "pass " << i;
    EXPECT_EQ(grabs[i].rect.y, want[i].second) << "pass " << i;
  }
  // Ended by the monitor gone, not the stop, and saved.
  ASSERT_EQ(rows().size(), 1u);
}

TEST_F(LoopTest, RegionLargerThanTheMonitorItMovesOntoIsPaddedToItsSize) {
  VideoOptions o = options();
  o.capture_mode = VideoCaptureMode::kWindow;
  o.window_id = 7;
  script.corner = [](int pass) -> std::optional<WindowCorner> {
    return pass < 1 ? WindowCorner{0, 0} : WindowCorner{70, 2};
  };
  stop_after(3);
  EXPECT_EQ(record(o, {0, 0, 48, 40}), std::nullopt);
  ASSERT_EQ(grabs.size(), 3u);
  EXPECT_EQ(grabs[2].rect.x, 64);
  EXPECT_EQ(grabs[2].rect.y, 0);
  EXPECT_EQ(grabs[2].rect.width, 32u);
  EXPECT_EQ(grabs[2].rect.height, 32u);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].width, 48u);
  EXPECT_EQ(rows()[0].height, 40u);
}

TEST_F(LoopTest, ThePointerIsReadiedBeforeTheClockAndDrawnAtTheGrabbedImagesScreenPositionWhenAsked) {
  for (bool wanted : {false, true}) {
    SCOPED_TRACE(wanted ? "captureCursor" : "no cursor");
    flags = VideoSession{};
    script = Script{};
    grabs.clear();
    std::vector<std::pair<std::int32_t, std::int32_t>> drawn;
    std::vector<std::size_t> readied_at;  // grabs made when the pointer's source was readied
    VideoSources s = sources();
    s.draw_cursor = [&](ScreenPixels& frame, std::int32_t x, std::int32_t y) {
      EXPECT_EQ(frame.width, 20u);
      drawn.emplace_back(x, y);
    };
    s.prepare_cursor = [&] { readied_at.push_back(grabs.size()); };
    VideoOptions o = options();
    o.capture_cursor = wanted;
    stop_after(2, false);
    // On the second monitor, whose top-left corner is at (64, 0) of the desktop.
    EXPECT_EQ(failure_text(run_video_recording(app, 2, {5, 6, 20, 10}, o, flags, s)), std::nullopt);
    const std::vector<std::pair<std::int32_t, std::int32_t>> want = {{69, 6}, {69, 6}};
    EXPECT_EQ(drawn, wanted ? want : decltype(want){});
    // Its display connection is made before the clock, not on the first frame.
    EXPECT_EQ(readied_at, wanted ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
  }
}

TEST(FramePool, ABufferIsHandedOutAgainOnceNoFrameHoldsIt) {
  FramePool pool;
  auto a = pool.take();
  const FrameBuffer* first = a.get();
  Frame held = share_frame(a);
  a.reset();
  auto b = pool.take();
  EXPECT_NE(b.get(), first);  // still held by a frame (the queue, the writer or the last frame)
  held.reset();
  EXPECT_EQ(pool.take().get(), first);
  EXPECT_EQ(pool.size(), 2u);
}

TEST(FramePool, BuffersAboveALoweredLimitAreLetGoOnceFree) {
  FramePool pool;
  pool.set_limit(FramePool::limit_for_queue(6));  // the start's larger queue
  std::vector<std::shared_ptr<FrameBuffer>> held;
  for (int i = 0; i < 9; ++i) held.push_back(pool.take());
  EXPECT_EQ(pool.size(), 9u);
  pool.set_limit(FramePool::limit_for_queue(kSteadyQueueFrames));
  const FrameBuffer* still_held = held[0].get();
  held.erase(held.begin() + 1, held.end());  // all but the first are free again
  auto next = pool.take();
  EXPECT_EQ(pool.size(), 5u);
  EXPECT_NE(next.get(), still_held);
}

// --- The finish: what becomes of the temporary files.

TEST_F(LoopTest, SavedWithoutAudioIsRemuxedIntoItsContainerAndRegistered) {
  stop_after(3);
  EXPECT_EQ(record(options(2, VideoContainer::kMp4), {0, 0, 21, 11}), std::nullopt);
  EXPECT_EQ(capture_files(), std::vector<std::filesystem::path>{captures_dir / saved_name("mp4")});
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].capture_type, "video");
  EXPECT_EQ(rows()[0].width, 20u);  // OW × OH, not the region
  EXPECT_EQ(rows()[0].height, 10u);
  EXPECT_EQ(rows()[0].path, (captures_dir / saved_name("mp4")).string());
  EXPECT_TRUE(temp_files().empty());
  // The encoder wrote Matroska, which plays when cut short; the MP4 was made from it at the finish.
  const auto runs = encode_runs(ffmpeg);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::filesystem::path(runs[0]).extension(), ".mkv");
  EXPECT_EQ(events_named("capture-complete").size(), 1u);
}

// A microphone that delivers a block of quiet sound on every drain.
void mic_delivers_sound(fake::FakeAudioCapture& audio) {
  audio.drain = [](AudioSource source, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
    if (source != AudioSource::kMicrophone) return;
    const auto block = fake::pcm_of(std::vector<float>(64, 0.25f));
    out.insert(out.end(), block.begin(), block.end());
  };
}

std::string seconds_text(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(d).count());
  return text;
}

TEST_F(LoopTest, CancelRemovesEverythingQuietly) {
  mic_delivers_sound(fake.audio);
  VideoOptions o = options();
  o.mic_enabled = true;
  o.system_enabled = true;
  stop_after(3, false);
  EXPECT_EQ(record(o), std::nullopt);
  EXPECT_EQ(audio_starts, 1);
  EXPECT_EQ(fake.audio.opens().size(), 2u);
  EXPECT_EQ(fake.audio.open_streams(), 0);  // the tracks were stopped and joined
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(capture_files().empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(events_named("recording-warning").empty());
  EXPECT_TRUE(events_named("capture-complete").empty());
}

TEST_F(LoopTest, TheLastGrabEndsTheVideoWhenTheQueueTurnedItAway) {
  // An encoder that reads nothing until the last grab: a 640x480 frame is larger than the pipe, so the
  // queue fills after the first seconds' allowance and turns the rest away, however fast its writer. The stop
  // still hands over the last grab, at its own time.
  read_from_last_grab(11);
  stop_after(12);  // passes 0..11 at 2 fps: the last grab is 5.5 s in
  EXPECT_EQ(record(options(2), {0, 0, 640, 480}), std::nullopt);
  const std::string pts = test::shell_output("ffprobe -v error -show_entries frame=pts_time -of csv=p=0 '" +
                                             (ffmpeg.dir / "input.mkv").string() + "'");
  std::istringstream lines(pts);
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
  ASSERT_GE(times.size(), 2u) << pts;
  EXPECT_LT(times.size(), 12u) << "dropped " << stats.frames_dropped << ": " << pts;  // frames were turned away
  EXPECT_DOUBLE_EQ(times.front(), 0.0);
  EXPECT_DOUBLE_EQ(times.back(), 5.5);
}

TEST_F(LoopTest, FramesAreStampedWhenTheGrabsReplyArrivesNotWhenItWasAsked) {
  // A display that answers late: the frame shows the screen as the display read it for its reply, so that
  // moment, not the pass's deadline, is where it goes in the video (time 0 being the first reply).
  test::write_text(ffmpeg.dir / "mode", "keep-input");
  const std::chrono::milliseconds reply_after[] = {40ms, 300ms, 0ms, 120ms};
  script.before_grab = [&](int pass) {
    if (pass < 4) clock.advance(reply_after[pass]);
  };
  stop_after(4);  // passes at 0, 0.5, 1.0 and 1.5 s at 2 fps
  EXPECT_EQ(record(options(2), {0, 0, 64, 48}), std::nullopt);
  const std::string pts = test::shell_output("ffprobe -v error -show_entries frame=pts_time -of csv=p=0 '" +
                                             (ffmpeg.dir / "input.mkv").string() + "'");
  std::istringstream lines(pts);
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
  const std::vector<double> want = {0.0, 0.76, 0.96, 1.58};
  ASSERT_EQ(times.size(), want.size()) << pts;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(times[i], want[i], 1e-6) << "frame " << i;
  ASSERT_TRUE(stats.first_grabbed && stats.loop_start);
  EXPECT_EQ(*stats.first_grabbed - *stats.loop_start, 40ms);  // the audio's time 0 is the first reply too
}

TEST_F(LoopTest, BuffersAndTheGrabberAreReadiedBeforeTheClockEvenForAQueueThatTurnsFramesAway) {
  // Fresh memory faults at its first write (30 ms for a 1080p frame on a virtual machine), so no buffer may
  // be made on the clock, even while a stalled encoder keeps the queue, the writer, the last and the
  // turned-away frame busy.
  read_from_last_grab(11);
  stop_after(12);
  EXPECT_EQ(record(options(2), {0, 0, 640, 480}), std::nullopt);
  EXPECT_GT(stats.frames_dropped, 0u);
  EXPECT_EQ(stats.buffers_made_on_clock, 0u);
  EXPECT_EQ(prepared, (std::vector<Prepared>{{640, 480, 0}}));
}

TEST_F(LoopTest, TheFirstGrabWaitsForTheEncoderToRead) {
  // An encoder that loads for half a second before it reads: frames grabbed meanwhile would only fill the
  // queue, so the loop's clock starts once it reads.
  test::write_text(ffmpeg.dir / "mode", "start-slowly");
  std::optional<bool> reading_at_first_grab;
  script.before_grab = [&](int pass) {
    if (pass == 0) reading_at_first_grab = std::filesystem::exists(ffmpeg.dir / "reading");
  };
  stop_after(3);
  EXPECT_EQ(record(options(2)), std::nullopt);
  EXPECT_EQ(reading_at_first_grab, true);
  EXPECT_TRUE(stats.encoder_reading);
  EXPECT_EQ(events_named("capture-complete").size(), 1u);
}

TEST_F(LoopTest, TracksAreMuxedMicrophoneFirstWithTheirOffsetFromTheFirstGrab) {
  // The microphone delivers sound, system audio is silent (its track is padded to its length). Both have
  // started once each has been drained.
  std::atomic<int> drained_mic{0}, drained_system{0};
  fake.audio.drain = [&](AudioSource source, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
    if (source == AudioSource::kSystem) {
      ++drained_system;
      return;
    }
    ++drained_mic;
    const auto block = fake::pcm_of(std::vector<float>(64, 0.25f));
    out.insert(out.end(), block.begin(), block.end());
  };
  VideoOptions o = options(2, VideoContainer::kMp4);
  o.mic_enabled = true;
  o.system_enabled = true;
  // The first frame is grabbed only after both streams have started, and 20 ms later so that the skips are
  // well above the mux's 1 ms threshold: the loop's clock is brought to the tracks' time meanwhile.
  VideoSources s = sources();
  s.start_audio = [&, start = s.start_audio](const VideoOptions& options) {
    AudioRecorder recorder = start(options);
    const auto give_up = Clock::now() + 10s;
    while ((drained_mic == 0 || drained_system == 0) && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    clock.advance(Clock::now() - clock.now());
    return recorder;
  };
  stop_after(3);
  EXPECT_EQ(failure_text(run_video_recording(app, 1, {4, 4, 20, 10}, o, flags, s)), std::nullopt);
  const auto runs = ffmpeg.runs();
  ASSERT_EQ(runs.size(), 2u);
  const auto& mux = runs[1];
  auto at = [&](const std::string& a) { return std::find(mux.begin(), mux.end(), a) - mux.begin(); };
  EXPECT_LT(at("title=Microphone"), at("title=System"));
  // Both streams started before the first frame was grabbed: each track skips what came before it.
  ASSERT_TRUE(stats.first_grabbed && stats.mic_started && stats.system_started);
  ASSERT_LT(*stats.mic_started, *stats.first_grabbed);
  std::vector<std::string> skips;
  for (std::size_t i = 0; i + 1 < mux.size(); ++i)
    if (mux[i] == "-ss") skips.push_back(mux[i + 1]);
  EXPECT_EQ(skips, (std::vector<std::string>{seconds_text(*stats.first_grabbed - *stats.mic_started),
                                             seconds_text(*stats.first_grabbed - *stats.system_started)}));
  EXPECT_EQ(std::filesystem::path(mux[at("-i") + 1]).extension(), ".mkv");
  EXPECT_EQ(capture_files(), std::vector<std::filesystem::path>{captures_dir / saved_name("mp4")});
  EXPECT_TRUE(temp_files().empty());  // the video and both raw tracks
  EXPECT_TRUE(events_named("recording-warning").empty());
}

TEST_F(LoopTest, FailedMuxKeepsTheRecordingOutOfTheSweepAndNamesIt) {
  test::write_text(ffmpeg.dir / "mode", "mux-fails");
  VideoOptions o = options(2, VideoContainer::kMkv);
  o.system_enabled = true;  // a silent system track still has its padded length
  // The first frame waits for two passes of the track (8 ms apart): a recording that ended before its
  // stream started would have no track to mux.
  std::atomic<int> drains{0};
  fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>&) { ++drains; };
  script.before_grab = [&](int pass) {
    const auto give_up = Clock::now() + 10s;
    while (pass == 0 && drains < 2 && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
  };
  stop_after(3);
  const auto result = record(o);
  ASSERT_TRUE(result);
  const std::string prefix = "ffmpeg mux failed (the recording is still at ";
  ASSERT_EQ(result->rfind(prefix, 0), 0u) << *result;
  const std::filesystem::path kept = result->substr(prefix.size(), result->find("): ") - prefix.size());
  EXPECT_EQ(result->substr(result->find("): ") + 3), "mux: first problem\nmux: second problem\n");
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(kept.parent_path(), kept_dir());
  EXPECT_TRUE(capture_files().empty());  // no partial destination, no hidden mux file
  EXPECT_TRUE(temp_files().empty());
  EXPECT_EQ(kept_files().size(), 2u);  // the video and its track
  EXPECT_TRUE(rows().empty());
}

TEST_F(LoopTest, Mp4WithAudioThatAllFailedIsRemuxedNotMislabelled) {
  fake.audio.open_failure[AudioSource::kMicrophone] = "Access denied";
  VideoOptions o = options(2, VideoContainer::kMp4);
  o.mic_enabled = true;
  stop_after(3);
  EXPECT_EQ(record(o), std::nullopt);
  EXPECT_EQ(events_named("recording-warning"), std::vector<std::string>{kMicMissingWarning});
  const auto runs = ffmpeg.runs();
  ASSERT_EQ(runs.size(), 2u);
  const auto& remux = runs[1];
  EXPECT_NE(std::find(remux.begin(), remux.end(), "copy"), remux.end());
  EXPECT_EQ(std::find(remux.begin(), remux.end(), "-c:a"), remux.end());
  EXPECT_NE(std::find(remux.begin(), remux.end(), "+faststart"), remux.end());
  EXPECT_EQ(capture_files(), std::vector<std::filesystem::path>{captures_dir / saved_name("mp4")});
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(LoopTest, ARecordingOfTheSameSecondGetsTheNextFreeName) {
  std::filesystem::create_directories(captures_dir);
  test::write_text(captures_dir / saved_name("mkv"), "an earlier recording");
  stop_after(3);
  EXPECT_EQ(record(options()), std::nullopt);
  EXPECT_EQ(test::read_text(captures_dir / saved_name("mkv")), "an earlier recording");
  EXPECT_TRUE(std::filesystem::exists(captures_dir / saved_name("mkv", 2)));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].path, (captures_dir / saved_name("mkv", 2)).string());
}

// The path a failure text says the recording is still at.
std::filesystem::path kept_path_in(const std::string& text) {
  const std::string still = "(the recording is still at ";
  const std::size_t at = text.find(still);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find(')', at);
  return text.substr(at + still.size(), end - at - still.size());
}

TEST_F(LoopTest, ACapturesFolderThatCannotBeCreatedKeepsTheRecordingAsideAndNamesItAndTheFolder) {
  test::write_text(fake.root / "a-file", "x");
  captures_dir = fake.root / "a-file" / "captures";
  settings("{}");
  std::vector<std::filesystem::path> kept;
  for (int n = 0; n < 2; ++n) {
    flags = VideoSession{};
    stop_after(3);
    const auto result = record(options());
    ASSERT_TRUE(result);
    EXPECT_NE(result->find(captures_dir.string()), std::string::npos) << *result;
    EXPECT_NE(result->find("Not a directory (os error 20)"), std::string::npos) << *result;
    EXPECT_EQ(result->find('\n'), std::string::npos) << "the user sees the first line only: " << *result;
    kept.push_back(kept_path_in(*result));
    ASSERT_EQ(kept.back().parent_path(), kept_dir()) << *result;
    ASSERT_TRUE(std::filesystem::exists(kept.back())) << *result;
    if (n == 0) test::write_text(kept.back(), "the first recording");
  }
  // The second recording wrote its temporary file anew and was kept beside the first, which it left alone.
  EXPECT_NE(kept[0], kept[1]);
  EXPECT_EQ(test::read_text(kept[0]), "the first recording");
  EXPECT_EQ(kept_files().size(), 2u) << "only the two kept recordings";
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(LoopTest, AMuxThatCannotStartKeepsTheRecordingAsideAndNamesIt) {
  // The remux of an mp4 whose only track failed; the program is gone by the time it is needed.
  fake.audio.open_failure[AudioSource::kMicrophone] = "Access denied";
  VideoOptions o = options(2, VideoContainer::kMp4);
  o.mic_enabled = true;
  script.before_grab = [&](int pass) {
    if (pass == 2) std::filesystem::remove(ffmpeg.program);  // the running encoder keeps its own copy
  };
  stop_after(3);
  const auto result = record(o);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->rfind("mux failed to start (the recording is still at ", 0), 0u) << *result;
  const auto kept = kept_path_in(*result);
  EXPECT_EQ(kept.parent_path(), kept_dir()) << *result;
  EXPECT_TRUE(std::filesystem::exists(kept)) << *result;
  EXPECT_EQ(kept_files(), std::vector<std::string>{kept.filename().string()});
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(capture_files().empty());
}

TEST_F(LoopTest, TheFinishSaysWhyNothingWasSavedAndKeepsOnlyWhatCannotBeRemade) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;  // the result begins with it
    bool kept;         // the encoder's file stays aside, named in the text; otherwise nothing stays
  };
  const Case cases[] = {
      {"every grab failed until the stop",
       [&] {
         script.before_grab = [](int) { throw std::runtime_error("display gone"); };
         stop_after(3);
       },
       "nothing was captured", false},
      // Nothing can be created in /proc, root or not: the rename and the copy both fail.
      {"the rename and the copy fail",
       [&] {
         captures_dir = "/proc";
         settings("{}");
         stop_after(3);
       },
       "saving to the captures folder failed: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flags = VideoSession{};
    script = Script{};
    c.arrange();
    test::StderrCapture err;  // the failed grabs are logged
    const auto result = record(options());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->rfind(c.text, 0), 0u) << *result;
    EXPECT_TRUE(rows().empty());
    const auto kept = kept_path_in(*result);
    if (c.kept) {
      ASSERT_EQ(kept.parent_path(), kept_dir()) << *result;
      EXPECT_EQ(kept_files(), std::vector<std::string>{kept.filename().string()});
      EXPECT_TRUE(temp_files().empty());
      std::filesystem::remove(kept);
    } else {
      EXPECT_EQ(kept, std::filesystem::path()) << *result;
      EXPECT_TRUE(temp_files().empty());
    }
  }
}

TEST_F(LoopTest, EncoderExitCodeIsReportedWithItsTail) {
  test::write_text(ffmpeg.dir / "mode", "die-after-frame");
  // One frame only: the encoder reads it and exits 1 before a second write can fail.
  stop_after(1);
  const auto result = record(options(), {0, 0, 4, 4});
  ASSERT_TRUE(result);
  EXPECT_EQ(first_error_line(*result), "ffmpeg exited with exit code: 1");
  EXPECT_NE(result->find("last line: encoder gave up"), std::string::npos);
  EXPECT_TRUE(temp_files().empty());
}

}  // namespace
}  // namespace morvane
