// The GIF recording: its derived settings and frame delays, and the worker on the fake platform with a
// scripted clock and grabber, decoded back with giflib.
#include "record/gif.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/task_pool.hpp"
#include "capture/file_names.hpp"

#include "record/temp_files.hpp"
#include "scripted_clock.hpp"
#include "stderr_capture.hpp"
#include "unit/capture/capture_fixture.hpp"

namespace morvane {
namespace {

using std::chrono::milliseconds;

TEST(GifPlan, DerivesRateScaleAndCountdown) {
  struct Case {
    DeviceRect rect;
    GifRecordOptions options;
    std::uint32_t fps;
    long interval_ms;
    std::uint32_t out_w, out_h;
    long countdown_ms;
  } cases[] = {
      {{0, 0, 640, 480}, {0, false, 0, 100}, 1, 1000, 640, 480, 0},
      {{0, 0, 640, 480}, {60, false, 0, 100}, 30, 33, 640, 480, 0},
      {{0, 0, 640, 480}, {15, false, 0, 100}, 15, 66, 640, 480, 0},
      {{0, 0, 640, 480}, {10, false, 0, 50}, 10, 100, 320, 240, 0},
      {{0, 0, 640, 480}, {5, false, 0, 5}, 5, 200, 64, 48, 0},
      {{0, 0, 640, 480}, {30, false, 0, 250}, 30, 33, 640, 480, 0},
      {{0, 0, 2400, 600}, {30, false, 0, 100}, 30, 33, 1000, 250, 0},
      {{0, 0, 3, 2}, {30, false, 0, 10}, 30, 33, 1, 1, 0},  // sides raised to 8, then 10 % of 8 rounds to 1
      {{0, 0, 25, 25}, {30, false, 0, 10}, 30, 33, 3, 3, 0},  // 2.5 rounds half away from zero
      {{0, 0, 640, 480}, {30, false, 30'000, 100}, 30, 33, 640, 480, 10'000},
      {{0, 0, 640, 480}, {30, false, 2'500, 100}, 30, 33, 640, 480, 2'500},
  };
  for (const Case& c : cases) {
    const GifPlan plan = plan_gif_recording(c.rect, c.options);
    SCOPED_TRACE(testing::Message() << c.rect.width << "x" << c.rect.height << " fps " << c.options.fps << " scale "
                                    << c.options.scale_pct);
    EXPECT_EQ(plan.fps, c.fps);
    EXPECT_EQ(plan.interval.count(), c.interval_ms);
    EXPECT_EQ(plan.out_width, c.out_w);
    EXPECT_EQ(plan.out_height, c.out_h);
    EXPECT_EQ(plan.countdown.count(), c.countdown_ms);
  }
  const GifPlan clipped = plan_gif_recording({-5, -9, 2, 100}, {30, false, 0, 100});
  EXPECT_EQ(clipped.region.x, 0);
  EXPECT_EQ(clipped.region.y, 0);
  EXPECT_EQ(clipped.region.width, 8u);
}

TEST(GifFrameDelays, AddUpToTheWallTimeAndClamp) {
  struct Case {
    const char* what;
    std::vector<int> shown_ms;
    std::vector<int> delays_cs;
  } cases[] = {
      {"30 fps: 33 ms frames carry their remainder", {33, 33, 33, 33, 33, 33}, {3, 3, 3, 4, 3, 3}},
      {"30 fps paced at 33.3 ms", {33, 33, 34, 33, 33, 34}, {3, 3, 4, 3, 3, 4}},
      {"120 ms passes", {120, 120}, {12, 12}},
      {"a 7 s stall is cut to 500 and the rest dropped", {7000, 33, 33, 34}, {500, 3, 3, 4}},
      {"a frame shorter than 20 ms gets 20 and the next pays it back", {5, 33, 33}, {2, 2, 3}},
      {"exactly 5 s", {5000, 10}, {500, 2}},
  };
  for (const Case& c : cases) {
    GifFrameDelays delays;
    std::vector<int> got;
    for (int ms : c.shown_ms) got.push_back(delays.next(milliseconds(ms)));
    EXPECT_EQ(got, c.delays_cs) << c.what;
  }
  // Over a minute of 33.3 ms frames (the real pacing at 30 fps) the delays lose no time at all.
  GifFrameDelays delays;
  long total_cs = 0, total_ms = 0;
  for (int i = 0; i < 1800; ++i) {
    const int ms = i % 3 == 2 ? 34 : 33;
    total_ms += ms;
    total_cs += delays.next(milliseconds(ms));
  }
  EXPECT_EQ(total_cs, total_ms / 10);
}

TEST(GifNames, RecordingNamesAndFirstLines) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(recording_file_name(Instant{1773480413, 0}, 1, "gif"), "Recording 2026-03-14 at 09.26.53.gif");
  EXPECT_EQ(recording_file_name(Instant{1773480413, 0}, 2, "gif"), "Recording 2026-03-14 at 09.26.53 (2).gif");
  EXPECT_EQ(first_line_of("write failed: disk full\r\nmore"), "write failed: disk full");
  EXPECT_EQ(first_line_of(""), "unknown error");
  EXPECT_EQ(first_line_of("\nsecond"), "unknown error");
  EXPECT_EQ(first_line_of("one line"), "one line");
}

// --- The worker

// Frames whose right half changes colour with each grab; grab n (counted from 1) takes `grab_ms(n)` of
// the clock, `fails` says which grabs fail, and `after` runs after each grab (the user's stop).
class ScriptedGrabber : public ScreenGrabber {
 public:
  ScriptedGrabber(fake::ScriptedClock& clock, int& grabs, std::function<int(int)> grab_ms, std::function<bool(int)> fails,
                  std::function<void(int)> after)
      : grabs(grabs), clock_(clock), grab_ms_(std::move(grab_ms)), fails_(std::move(fails)), after_(std::move(after)) {}
  void grab(std::int32_t, std::int32_t, std::uint32_t w, std::uint32_t h, RgbaImage& out) override {
    ++grabs;
    clock_.advance(milliseconds(grab_ms_(grabs)));
    if (after_) after_(grabs);
    if (fails_ && fails_(grabs)) throw std::runtime_error("display gone\nsecond line");
    // The left half always shows the three colours (the palette is learnt from the first frame), the
    // right half the colour of this grab.
    const std::uint8_t colours[3][3] = {{250, 20, 20}, {20, 250, 20}, {20, 20, 250}};
    out.width = w;
    out.height = h;
    out.pixels.clear();
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* c = x < w / 2 ? colours[std::min<std::uint32_t>(x * 6 / w, 2)] : colours[grabs % 3];
        out.pixels.insert(out.pixels.end(), {c[0], c[1], c[2], 255});
      }
  }
  int& grabs;  // kept by the test: the worker destroys its grabber when it ends

 private:
  fake::ScriptedClock& clock_;
  std::function<int(int)> grab_ms_;
  std::function<bool(int)> fails_;
  std::function<void(int)> after_;
};

struct Decoded {
  std::string version;
  int width = 0, height = 0, frames = 0, loop = -1;
  std::vector<int> delays;
  std::vector<int> disposals;
  bool transparent = false;
  std::vector<std::array<int, 3>> centre_colours;
};

Decoded decode(const std::filesystem::path& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) throw std::runtime_error("open failed");
  if (DGifSlurp(gif) != GIF_OK) throw std::runtime_error("slurp failed");
  Decoded d;
  char version[7] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fread(version, 1, 6, f);
  std::fclose(f);
  d.version = version;
  d.width = gif->SWidth;
  d.height = gif->SHeight;
  d.frames = gif->ImageCount;
  std::vector<std::uint8_t> canvas;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    for (int e = 0; e < img.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = img.ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 &&
          e + 1 < img.ExtensionBlockCount)
        d.loop = img.ExtensionBlocks[e + 1].Bytes[1] | (img.ExtensionBlocks[e + 1].Bytes[2] << 8);
    }
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    d.delays.push_back(gcb.DelayTime);
    d.disposals.push_back(gcb.DisposalMode);
    d.transparent |= gcb.TransparentColor != NO_TRANSPARENT_COLOR;
    // Each image is laid over what the frames before left on the screen.
    const GifImageDesc& at = img.ImageDesc;
    if (canvas.empty()) canvas.assign(static_cast<std::size_t>(d.width) * d.height, 0);
    for (int y = 0; y < at.Height; ++y)
      std::memcpy(&canvas[static_cast<std::size_t>(at.Top + y) * d.width + at.Left], img.RasterBits + y * at.Width,
                  at.Width);
    const int idx = canvas[static_cast<std::size_t>(d.height / 2) * d.width + d.width * 3 / 4];
    const GifColorType c = gif->SColorMap->Colors[idx];
    d.centre_colours.push_back({c.Red, c.Green, c.Blue});
  }
  DGifCloseFile(gif, &error);
  return d;
}

struct GifWorkerTest : test::CaptureFixture {
  GifWorkerTest() {
    set_monitors({{1, 0, 0, 1920, 1080, 1.0f, true}, {2, 1920, 0, 800, 700, 1.0f, false}});
    fake.screen.pointer->set_square(1920 + 50 + 40, 40 + 4, 7, 12, 255, 255, 255);
  }

  // Runs the thread body with the session in the slot, as start_gif_session leaves it.
  void run(GifRecordOptions options, int grab_ms, std::function<bool(int)> fails, int stop_after, bool save,
           DeviceRect rect = {50, 40, 64, 48}) {
    GifWorkerArgs args{2, rect, options, GifSession{}};
    *app.state().gif_session.lock() = args.flags;
    grabs = 0;
    auto after = [flags = args.flags, stop_after, save](int n) {
      if (n == stop_after) flags.request_stop(save);
    };
    GifWorkerSources sources;
    std::function<int(int)> grab_time = [grab_ms](int) { return grab_ms; };
    if (grab_times) grab_time = grab_times;
    sources.open_grabber = [&, fails, after, grab_time]() -> std::unique_ptr<ScreenGrabber> {
      return std::make_unique<ScriptedGrabber>(clock, grabs, grab_time, fails, after);
    };
    sources.open_cursor = [&] { return fake.screen.open_cursor_source(); };
    sources.clock = &clock;
    gif_recording_thread(app, args, sources);
  }
  std::vector<Json> payloads(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : fake.shell.events())
      if (e.event == name) out.push_back(e.payload);
    return out;
  }
  int count(const std::string& name) { return static_cast<int>(payloads(name).size()); }
  // complete_gif_capture's arguments for a 64 × 48 region at (10, 10) of the monitor.
  static Json completion_args(std::uint32_t monitor, std::uint32_t fps = 30) {
    return Json{{"monitorId", monitor},
                {"rect", {{"x", 10}, {"y", 10}, {"width", 64}, {"height", 48}}},
                {"fps", fps},
                {"cursor", false},
                {"delayMs", 0},
                {"scalePct", 100}};
  }
  // Waits up to 5 s for done; answers whether it came.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
    return done();
  }
  std::filesystem::path temp_gif() {
    return recording_temp_dir(app) / temp_recording_name(::getpid(), "gif");
  }
  void expect_wound_down() {
    EXPECT_FALSE(gif_session_active(app));
    EXPECT_TRUE(has_op("frame-close gif-border") || !fake.shell.has_frame("gif-border"));
  }

  fake::ScriptedClock clock;
  int grabs = 0;
  std::function<int(int)> grab_times;  // when set, how long grab n takes, in place of run's grab_ms
};

TEST_F(GifWorkerTest, SavesAFullLoopingGifWithRealDelaysAndRegistersIt) {
  test::StderrCapture err;
  run({10, false, 0, 50}, 5, nullptr, 12, true, {50, 40, 128, 96});
  expect_wound_down();
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("Recording ", 0), 0u);
  EXPECT_EQ(files[0].extension(), ".gif");
  const Decoded d = decode(files[0]);
  EXPECT_EQ(d.version, "GIF89a");
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.loop, 0);
  EXPECT_EQ(d.frames, 12);
  EXPECT_FALSE(d.transparent);
  for (int disposal : d.disposals) EXPECT_EQ(disposal, DISPOSE_DO_NOT);
  // Every pass takes one 100 ms interval on the fake clock, each frame stamped when its grab answered, 5 ms
  // in; the last frame stays up until the worker sees the stop, at the end of its interval: 95 ms.
  std::vector<int> delays(12, 10);
  delays.back() = 9;
  EXPECT_EQ(d.delays, delays);
  // The colours cycle red, green, blue from the second grab on; each centre is close to its colour.
  for (int i = 0; i < d.frames; ++i) {
    const int channel = (i + 1) % 3;
    EXPECT_GE(d.centre_colours[i][channel], 230) << "frame " << i;
    EXPECT_LE(d.centre_colours[i][(channel + 1) % 3], 40) << "frame " << i;
  }
  EXPECT_FALSE(std::filesystem::exists(temp_gif()));

  const auto history = rows();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].capture_type, "gif");
  EXPECT_EQ(history[0].width, 64u);
  EXPECT_EQ(history[0].path, files[0].string());
  EXPECT_EQ(count("gif-recording-started"), 1);
  EXPECT_EQ(count("capture-complete"), 1);
  EXPECT_EQ(count("recording-error"), 0);
  EXPECT_TRUE(has_op("show qao") || fake.shell.has_window("qao"));
}

TEST_F(GifWorkerTest, FramesArePlacedAtTheMomentTheirGrabAnswered) {
  // At 10 fps the server answers most grabs at once and some late (150 and 80 ms): a frame shows the
  // screen as it was when its answer came, and stands in the file at that moment, within half an interval.
  std::vector<milliseconds> answered;
  grab_times = [&](int n) {
    const int ms = n % 4 == 2 ? 150 : n % 4 == 3 ? 80 : 5;
    answered.push_back(std::chrono::duration_cast<milliseconds>(clock.elapsed()) + milliseconds(ms));
    return ms;
  };
  run({10, false, 0, 100}, 0, nullptr, 16, true);
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 1u);
  const Decoded d = decode(files[0]);
  ASSERT_EQ(d.frames, 16);
  ASSERT_EQ(answered.size(), 16u);
  long place_ms = 0;
  for (int i = 0; i < d.frames; ++i) {
    const long shows_ms = (answered[i] - answered[0]).count();
    EXPECT_LE(std::abs(place_ms - shows_ms), 50) << "frame " << i << " stands at " << place_ms << " ms and shows "
                                                 << shows_ms << " ms";
    place_ms += d.delays[i] * 10;
  }
}

TEST_F(GifWorkerTest, CancelAndAStopDuringTheCountdownSaveNothing) {
  run({10, false, 0, 100}, 5, nullptr, 4, false);
  expect_wound_down();
  EXPECT_TRUE(capture_files().empty());
  EXPECT_FALSE(std::filesystem::exists(temp_gif()));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(count("capture-complete"), 0);
  EXPECT_EQ(count("recording-error"), 0);

  // Stopped while counting down: no grab, no started event, no error.
  fake.shell.clear_events();
  GifWorkerArgs args{2, {50, 40, 64, 48}, {10, false, 3000, 100}, GifSession{}};
  *app.state().gif_session.lock() = args.flags;
  clock.on_sleep = [flags = args.flags](std::chrono::nanoseconds at) {
    if (at >= milliseconds(1000)) flags.request_stop(true);
  };
  int opened = 0;
  GifWorkerSources sources{[&]() -> std::unique_ptr<ScreenGrabber> {
                             ++opened;
                             return nullptr;
                           },
                           nullptr, &clock};
  gif_recording_thread(app, args, sources);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(count("gif-recording-started"), 0);
  EXPECT_EQ(count("recording-error"), 0);
  EXPECT_TRUE(capture_files().empty());
  expect_wound_down();
}

TEST_F(GifWorkerTest, BridgesTwentyNineFailedGrabsAndStopsAtTheThirtieth) {
  test::StderrCapture err;
  // Grabs 3..31 fail (29 in a row), 32 succeeds, then 33.. fail until the 30th in a row ends the recording.
  run({10, false, 0, 100}, 5, [](int n) { return (n >= 3 && n <= 31) || n >= 33; }, 1000, true);
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 1u) << "what was written is saved";
  const Decoded d = decode(files[0]);
  EXPECT_EQ(d.frames, 3);
  // The second frame stayed up through the 29 failed passes: 30 intervals.
  EXPECT_EQ(d.delays[0], 10);
  EXPECT_EQ(d.delays[1], 300);
  EXPECT_EQ(count("recording-error"), 0);
  const std::string log = err.text();
  EXPECT_NE(log.find("[gif] capture_region failed (#29), reusing last frame: display gone"), std::string::npos);
  EXPECT_NE(log.find("[gif] capture_region failed 30x, stopping: display gone"), std::string::npos);
}

TEST_F(GifWorkerTest, ThirtyFailedGrabsBeforeAnyFrameAreReported) {
  test::StderrCapture err;
  run({10, false, 0, 100}, 5, [](int) { return true; }, 1000, true);
  expect_wound_down();
  EXPECT_EQ(grabs, 30);
  EXPECT_TRUE(capture_files().empty());
  EXPECT_FALSE(std::filesystem::exists(temp_gif()));
  const auto errors = payloads("recording-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["message"], "GIF recording failed: screen capture failed 30 times in a row: display gone");
}

TEST_F(GifWorkerTest, EndsByItselfAfterSixtySecondsAndSaves) {
  run({1, false, 0, 100}, 5, nullptr, 100000, true);
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 1u);
  const Decoded d = decode(files[0]);
  EXPECT_EQ(d.frames, 60);
  int total = 0;
  for (int cs : d.delays) total += cs;
  EXPECT_EQ(total, 5999) << "a minute from the start, less the first grab's 5 ms before its answer";
}

TEST_F(GifWorkerTest, RecordingsInTheSameSecondGetTheirOwnNames) {
  run({10, false, 0, 100}, 5, nullptr, 2, true);
  run({10, false, 0, 100}, 5, nullptr, 2, true);
  run({10, false, 0, 100}, 5, nullptr, 2, true);
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(GifWorkerTest, AGifThatCannotBeSavedIsKeptAsideAndNamedAndTheNextOneLeavesItAlone) {
  std::ofstream(fake.root / "a-file") << "x";
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::string prefix;  // of the message, after "GIF recording failed: "
  };
  const Case cases[] = {
      // Nothing can be created in /proc, root or not: the rename and the copy both fail.
      {"the move fails", "/proc", "move failed: "},
      // An unplugged drive, or a file where the folder should be: the folder cannot be made.
      {"the folder cannot be created", fake.root / "a-file" / "captures",
       "the captures folder " + (fake.root / "a-file" / "captures").string() +
           " could not be created: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.shell.clear_events();
    captures_dir = c.folder;
    settings("{}");
    run({10, false, 0, 100}, 5, nullptr, 3, true);
    run({10, false, 0, 100}, 5, nullptr, 5, true);
    expect_wound_down();
    EXPECT_TRUE(rows().empty());
    const auto errors = payloads("recording-error");
    ASSERT_EQ(errors.size(), 2u);
    std::set<std::filesystem::path> kept;
    for (const Json& e : errors) {
      const std::string message = e.at("message").get<std::string>();
      const std::string prefix = "GIF recording failed: " + c.prefix;
      const std::string still = " (the recording is still at ";
      ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
      const std::size_t at = message.find(still);
      ASSERT_NE(at, std::string::npos) << message;
      const std::filesystem::path path = message.substr(at + still.size(), message.size() - at - still.size() - 1);
      EXPECT_EQ(path.parent_path(), kept_recordings_dir(app)) << message;  // under the data folder, not /tmp
      kept.insert(path);
    }
    ASSERT_EQ(kept.size(), 2u) << "two failed recordings share one kept file";
    for (const auto& path : kept) {
      ASSERT_TRUE(std::filesystem::exists(path)) << path;
      EXPECT_EQ(decode(path).version, "GIF89a");
    }
    EXPECT_FALSE(std::filesystem::exists(temp_gif()));
    // The start-up sweep, two hours on, leaves them.
    sweep_stale_recordings(recording_temp_dir(app), std::chrono::system_clock::now() + std::chrono::hours(2));
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
}

TEST_F(GifWorkerTest, DrawsThePointerWhenAsked) {
  // Full scale: the 12 × 12 white square at region (40, 4) shows in the first frame's pixels.
  run({10, true, 0, 100}, 5, nullptr, 1, true);
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 1u);
  int error = 0;
  GifFileType* gif = DGifOpenFileName(files[0].c_str(), &error);
  ASSERT_TRUE(gif);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  const SavedImage& img = gif->SavedImages[0];
  auto colour = [&](int x, int y) { return gif->SColorMap->Colors[img.RasterBits[y * img.ImageDesc.Width + x]]; };
  EXPECT_GE(colour(46, 10).Red, 200);
  EXPECT_GE(colour(46, 10).Green, 200);
  EXPECT_GE(colour(46, 10).Blue, 200);
  EXPECT_LE(colour(46, 30).Red, 60) << "below the pointer the frame's own colour";
  DGifCloseFile(gif, &error);
}

TEST_F(GifWorkerTest, AnUnknownMonitorIsAFailure) {
  GifWorkerArgs args{9, {0, 0, 64, 48}, {10, false, 0, 100}, GifSession{}};
  *app.state().gif_session.lock() = args.flags;
  test::StderrCapture err;
  gif_recording_thread(app, args, GifWorkerSources{nullptr, nullptr, &clock});
  expect_wound_down();
  const auto errors = payloads("recording-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["message"], "GIF recording failed: monitor not found");
}

TEST_F(GifWorkerTest, CommandsStartRecordAndStopThroughTheRouter) {
  EXPECT_EQ(error("complete_gif_capture", completion_args(2)), "no active capture session");
  ok("start_gif_capture");
  EXPECT_EQ(error("complete_gif_capture", completion_args(9)), "monitor not found");
  EXPECT_FALSE(fake.shell.has_frame("gif-border"));
  EXPECT_EQ(error("complete_gif_capture", Json{{"monitorId", 2}}),
            "invalid args `rect` for command `complete_gif_capture`: command complete_gif_capture missing required key rect");

  ok("start_gif_capture");
  ok("complete_gif_capture", completion_args(2));
  ASSERT_TRUE(eventually([&] { return count("gif-recording-started") == 1; }));
  EXPECT_TRUE(fake.shell.has_frame("gif-border"));
  EXPECT_TRUE(fake.shell.is_visible("gif-controls"));
  fake.shell.clear_ops();
  EXPECT_EQ(error("start_gif_capture"), "already recording");
  EXPECT_TRUE(fake.shell.ops().empty()) << "no overlay opens while recording";
  // A second start refused by the session itself leaves the running one seen and the slot usable.
  try {
    start_gif_session(app, 2, {0, 0, 64, 48}, GifRecordOptions{});
    ADD_FAILURE() << "a second session started beside the first";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "already recording");
  }
  EXPECT_FALSE(app.state().gif_session.poisoned());
  EXPECT_TRUE(gif_session_active(app));
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(ok("stop_gif_recording", {{"save", true}}), Json(nullptr));
  ASSERT_TRUE(eventually([&] { return count("capture-complete") == 1; }));
  ASSERT_TRUE(eventually([&] { return !gif_session_active(app); }));
  EXPECT_EQ(capture_files().size(), 1u);
  EXPECT_EQ(ok("stop_gif_recording", {{"save", false}}), Json(nullptr)) << "a stop without a recording is fine";
}

// The toolbar's Stop clicked the moment it shows, before the worker exists: the stop is kept, and the file
// holds the one frame grabbed first.
TEST_F(GifWorkerTest, AStopTheMomentTheToolbarShowsSavesTheFirstFrame) {
  fake.shell.on_shown = [&](std::string_view label) {
    if (label == "gif-controls") ok("stop_gif_recording", {{"save", true}});
  };
  ok("start_gif_capture");
  ok("complete_gif_capture", completion_args(2));
  ASSERT_TRUE(eventually([&] { return !gif_session_active(app); })) << "the recording ran on after its stop";
  ASSERT_TRUE(eventually([&] { return !fake.shell.is_visible("gif-controls"); }));
  EXPECT_EQ(count("recording-error"), 0);
  const auto files = capture_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(decode(files[0]).frames, 1);
  EXPECT_EQ(rows().size(), 1u);
}

// An overlay opened for something else and switched to GIF mode completes while a GIF records: the second
// start is refused, and the running recording keeps its border, its controls and a working Stop.
TEST_F(GifWorkerTest, ASecondStartWhileAGifRecordsLeavesTheRunningOneAndItsStop) {
  const Json args = completion_args(2);
  ok("start_gif_capture");
  ok("complete_gif_capture", args);
  ASSERT_TRUE(eventually([&] { return count("gif-recording-started") == 1; }));

  ok("start_area_capture");
  fake.shell.clear_ops();
  fake.shell.clear_events();
  EXPECT_EQ(error("complete_gif_capture", args), "already recording");
  for (const std::string& op : fake.shell.ops())
    EXPECT_EQ(op.find("gif-"), std::string::npos) << "the running recording's windows were touched: " << op;
  EXPECT_TRUE(fake.shell.has_frame("gif-border"));
  EXPECT_TRUE(fake.shell.is_visible("gif-controls"));
  const auto errors = payloads("recording-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["message"], "GIF recording failed to start: already recording");
  EXPECT_TRUE(gif_session_active(app));
  EXPECT_EQ(error("start_gif_capture"), "already recording");

  ok("stop_gif_recording", {{"save", true}});
  ASSERT_TRUE(eventually([&] { return count("capture-complete") == 1; })) << "the running recording's Stop saves it";
  ASSERT_TRUE(eventually([&] { return !gif_session_active(app); }));
  EXPECT_EQ(capture_files().size(), 1u);
  EXPECT_FALSE(fake.shell.has_frame("gif-border"));
  EXPECT_FALSE(fake.shell.is_visible("gif-controls"));  // the next one's, made ahead, is hidden
}

// A controls window that fails closes the border this attempt opened, and nothing else.
TEST_F(GifWorkerTest, AFailedControlsWindowClosesOnlyTheNewBorder) {
  const Json args = completion_args(2);
  fake.shell.fail_build("gif-controls", "no web view");
  ok("start_gif_capture");
  EXPECT_EQ(error("complete_gif_capture", args), "controls window failed: no web view");
  EXPECT_FALSE(fake.shell.has_window("gif-border"));
  EXPECT_FALSE(gif_session_active(app));
}

// A recording thread that cannot be created: the slot is emptied again (a later start would otherwise say
// "already recording" for ever), the windows close and the page hears why. Thread creation is made to fail
// for real, in a child process of its own whose address space leaves no room for another thread's stack.
TEST_F(GifWorkerTest, AWorkerThatCannotBeCreatedLeavesNothingBehind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space beyond any limit this test could set";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: its threads and the command pool's
  const Json args = completion_args(2, 10);
  auto child = [&] {
    // Small frozen shots: the command frees them before it starts the thread, and large ones would give
    // their room back to a stack.
    set_monitors({{2, 0, 0, 96, 64, 1.0f, true}});
    ok("start_gif_capture");
    pthread_attr_t defaults;
    std::size_t stack_bytes = 0;
    ::pthread_getattr_default_np(&defaults);
    ::pthread_attr_getstacksize(&defaults, &stack_bytes);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    const rlimit unlimited = limit;
    limit.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + stack_bytes / 2;
    ::setrlimit(RLIMIT_AS, &limit);
    // Stacks of threads that ended are kept for reuse: let idle threads take them, until none is left.
    int idle = 0;
    while (idle < 256 && spawn_detached([] {
             for (;;) ::pause();
           }))
      ++idle;
    if (idle == 256) {
      std::fprintf(stderr, "threads could still be created under the limit\n");
      std::_Exit(2);
    }
    const std::string refusal = error("complete_gif_capture", args);
    const auto errors = payloads("recording-error");
    const bool wound_down = refusal == "failed to spawn GIF recording thread" && !gif_session_active(app) &&
                    !app.state().gif_session.poisoned() &&
                    !fake.shell.has_frame("gif-border") && !fake.shell.is_visible("gif-controls") &&
                    errors.size() == 1 &&
                    errors[0]["message"] == "GIF recording failed to start: failed to spawn GIF recording thread";
    std::fprintf(stderr, "refusal: %s; session active: %d; poisoned: %d; border: %d; controls: %d; errors: %s\n",
                 refusal.c_str(), gif_session_active(app), app.state().gif_session.poisoned(),
                 fake.shell.has_frame("gif-border"), fake.shell.is_visible("gif-controls"), Json(errors).dump().c_str());
    // With room for threads again, the next recording starts.
    ::setrlimit(RLIMIT_AS, &unlimited);
    ok("start_gif_capture");
    const std::string again = error("complete_gif_capture", args);
    std::fprintf(stderr, "the next start: %s\n", again.c_str());
    std::_Exit(wound_down && again == "no error" ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              "refusal: failed to spawn GIF recording thread; session active: 0; poisoned: 0");
#endif
}

}  // namespace
}  // namespace morvane
