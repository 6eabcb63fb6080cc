// The arithmetic of a video recording: clamps and derived sizes, grab placement, window follow, pacing,
// padding and the first line of an error.
#include "record/video_params.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Builds options with the container fixed to kMp4 and every other field at VideoOptions' defaults;
// the default crf of 23 and bit rate of 0 come back unchanged unless a case caps them.
VideoOptions options_with(std::uint32_t fps, std::uint32_t scale, std::uint32_t crf = 23, std::uint32_t kbps = 0) {
  VideoOptions o;
  o.fps = fps;
  o.scale_pct = scale;
  o.crf = crf;
  o.bitrate_kbps = kbps;
  o.container = VideoContainer::kMp4;
  return o;
}

// Each case sets a region and options and lists every field video_params derives: fps clamped to
// 1..60, the interval of one second over fps (1e9 / 60 = 16'666'666.7 rounds to 16'666'667), crf
// capped at 51, bit rate capped at 100'000, a negative origin raised to 0, sides of at least 2,
// scale held within 10..100 %, and the longest output side at most 3840.
TEST(VideoParams, ClampsAndDerivedSizes) {
  struct Case {
    const char* name;
    DeviceRect rect;
    VideoOptions opts;
    std::uint32_t fps;
    std::int64_t interval_ns;
    std::uint32_t crf, kbps;
    std::int32_t x0, y0;
    std::uint32_t w, h, ow, oh;
  };
  // Worked numbers: 7680x2160 capped at 3840 is halved to 3840x1080. An odd 1001x601 at full size
  // loses a column and a row, so 1000x600 is grabbed. Once scaled, the whole 1001x601 is grabbed
  // and only the output is made even: 500.5 rounds to 501 and is cleared to 500, and 300.5 goes to
  // 301 and then 300. 25 at 10 % is 2.5, rounded to 3 and cleared to 2.
  const Case cases[] = {
      {"fps 0 is 1", {0, 0, 640, 480}, options_with(0, 100), 1, 1'000'000'000, 23, 0, 0, 0, 640, 480, 640, 480},
      {"fps 30", {0, 0, 640, 480}, options_with(30, 100), 30, 33'333'333, 23, 0, 0, 0, 640, 480, 640, 480},
      {"fps 240 is 60", {0, 0, 640, 480}, options_with(240, 100), 60, 16'666'667, 23, 0, 0, 0, 640, 480, 640, 480},
      {"crf and bit rate capped", {0, 0, 64, 64}, options_with(30, 100, 99, 250'000), 30, 33'333'333, 51, 100'000, 0,
       0, 64, 64, 64, 64},
      {"1x0 is 2x2, x -5 is 0", {-5, 7, 1, 0}, options_with(30, 100), 30, 33'333'333, 23, 0, 0, 7, 2, 2, 2, 2},
      {"a width of 2 stays, a height of 3 is 2", {0, 0, 2, 3}, options_with(30, 100), 30, 33'333'333, 23, 0, 0, 0, 2, 2,
       2, 2},
      {"scale 0 is 10 %", {0, 0, 1000, 500}, options_with(30, 0), 30, 33'333'333, 23, 0, 0, 0, 1000, 500, 100, 50},
      {"scale 5 is 10 %", {0, 0, 1000, 500}, options_with(30, 5), 30, 33'333'333, 23, 0, 0, 0, 1000, 500, 100, 50},
      {"scale 150 is 100 %", {0, 0, 1000, 500}, options_with(30, 150), 30, 33'333'333, 23, 0, 0, 0, 1000, 500, 1000,
       500},
      {"longest side at most 3840", {0, 0, 7680, 2160}, options_with(30, 100), 30, 33'333'333, 23, 0, 0, 0, 7680, 2160,
       3840, 1080},
      {"odd sides at full size: the last column and row left out, no scaler", {0, 0, 1001, 601}, options_with(30, 100),
       30, 33'333'333, 23, 0, 0, 0, 1000, 600, 1000, 600},
      {"odd sides capped at 3840: scaled, so grabbed whole", {0, 0, 7681, 2161}, options_with(30, 100), 30, 33'333'333,
       23, 0, 0, 0, 7681, 2161, 3840, 1080},
      {"1001x601 at 50 %: halves away from zero", {0, 0, 1001, 601}, options_with(30, 50), 30, 33'333'333, 23, 0, 0, 0,
       1001, 601, 500, 300},
      {"25x25 at 10 %: round(2.5) = 3, cleared to 2", {0, 0, 25, 25}, options_with(30, 10), 30, 33'333'333, 23, 0, 0, 0,
       25, 25, 2, 2},
  };
  // Every case shares these expectations, so SCOPED_TRACE adds the case's name to any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoParams p = video_params(c.rect, c.opts);
    EXPECT_EQ(p.fps, c.fps);
    // The interval is compared through count() against the nanosecond figures of the cases.
    EXPECT_EQ(p.interval.count(), c.interval_ns);
    EXPECT_EQ(p.crf, c.crf);
    EXPECT_EQ(p.bitrate_kbps, c.kbps);
    EXPECT_EQ(p.x0, c.x0);
    EXPECT_EQ(p.y0, c.y0);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.out_width, c.ow);
    EXPECT_EQ(p.out_height, c.oh);
  }
}

// The extension follows the container, while the temporary extension is mkv for both containers.
// Window mode is expected only with kWindow and a window id together: kWindow without an id and an
// id with kRegion both leave it off.
TEST(VideoParams, ContainerTemporaryExtensionAndWindowMode) {
  struct Case {
    VideoContainer container;
    bool mic, system;
    std::optional<VideoCaptureMode> mode;
    std::optional<std::uint32_t> window;
    const char* ext;
    const char* temp_ext;
    bool window_mode;
  };
  const Case cases[] = {
      {VideoContainer::kMp4, false, false, std::nullopt, std::nullopt, "mp4", "mkv", false},
      {VideoContainer::kMp4, true, false, std::nullopt, std::nullopt, "mp4", "mkv", false},
      {VideoContainer::kMp4, false, true, VideoCaptureMode::kWindow, 77, "mp4", "mkv", true},
      {VideoContainer::kMkv, false, false, VideoCaptureMode::kWindow, std::nullopt, "mkv", "mkv", false},
      {VideoContainer::kMkv, false, false, VideoCaptureMode::kRegion, 77, "mkv", "mkv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(video_container_extension(c.container)) + (c.mic ? " mic" : "") +
                 (c.system ? " system" : ""));
    VideoOptions o = options_with(30, 100);
    o.container = c.container;
    o.mic_enabled = c.mic;
    o.system_enabled = c.system;
    o.capture_mode = c.mode;
    o.window_id = c.window;
    const VideoParams p = video_params({0, 0, 100, 100}, o);
    EXPECT_EQ(p.container_ext, c.ext);
    EXPECT_EQ(p.temp_ext, c.temp_ext);
    EXPECT_EQ(p.window_mode, c.window_mode);
    // The id is compared only where window mode is expected on; elsewhere p.window_id is left
    // unchecked.
    if (c.window_mode) {
      EXPECT_EQ(p.window_id, *c.window);
    }
  }
}

// The expected coordinates carry no monitor offset, so x and y are taken within the monitor. At
// 1800 + 640 the grab overshoots 1920, so x is pushed back to 1920 - 640 = 1280, and y to 1080 -
// 480 = 600. A side longer than the monitor is cut to it, its origin set to 0 and padded set. A
// side that fits keeps its origin, as y = 5 does in "wider only".
TEST(VideoParams, GrabIsPushedInsideTheMonitorAndCutToIt) {
  const MonitorDesc m{1, 100, 50, 1920, 1080, 1.0f, true};
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::uint32_t w, h;
    GrabPlan want;
  };
  const Case cases[] = {
      {"inside", 10, 20, 640, 480, {10, 20, 640, 480, false}},
      {"over the right and bottom edges", 1800, 1000, 640, 480, {1280, 600, 640, 480, false}},
      {"wider and taller than the monitor", 300, 200, 2560, 1440, {0, 0, 1920, 1080, true}},
      {"wider only", 5, 5, 2000, 100, {0, 5, 1920, 100, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GrabPlan g = plan_grab(m, c.x, c.y, c.w, c.h);
    EXPECT_EQ(g.gx, c.want.gx);
    EXPECT_EQ(g.gy, c.want.gy);
    EXPECT_EQ(g.width, c.want.width);
    EXPECT_EQ(g.height, c.want.height);
    EXPECT_EQ(g.padded, c.want.padded);
  }
}

// The monitor in FollowState is an index into the list, not the id. The corner (2000, 10) lies on
// the second monitor, which starts at 1920, so the result is index 1 with x = 80. A missing corner
// keeps the previous state. A corner left of or above every monitor stays on the current monitor,
// with that coordinate clamped to 0.
TEST(VideoParams, FollowedWindowMovesTheRegion) {
  const std::vector<MonitorDesc> monitors = {{1, 0, 0, 1920, 1080, 1.0f, true}, {2, 1920, 0, 1280, 1024, 1.0f, false}};
  const FollowState start{0, 100, 200};
  struct Case {
    const char* name;
    std::optional<WindowCorner> corner;
    FollowState want;
  };
  const Case cases[] = {
      {"gone, minimised or unreadable: stays", std::nullopt, {0, 100, 200}},
      {"moved on its monitor", WindowCorner{300, 40}, {0, 300, 40}},
      {"corner onto the second monitor", WindowCorner{2000, 10}, {1, 80, 10}},
      {"corner left of every monitor: origin clamped to 0", WindowCorner{-50, 30}, {0, 0, 30}},
      {"corner above every monitor", WindowCorner{400, -20}, {0, 400, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FollowState got = follow_window(monitors, start, c.corner);
    EXPECT_EQ(got.monitor, c.want.monitor);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
  // Off every monitor while on the second one: the second stays current.
  const FollowState on_second{1, 10, 10};
  // (5000, 5000) lies beyond both monitors. Index 1 stays, and x is taken from its origin without
  // clamping: 5000 - 1920 = 3080.
  const FollowState got = follow_window(monitors, on_second, WindowCorner{5000, 5000});
  EXPECT_EQ(got.monitor, 1u);
  EXPECT_EQ(got.x, 5000 - 1920);
}

// pace sleeps only while now is before the previous deadline plus the interval. When the pass is
// late, it returns now as the new deadline, so a slow pass costs one slot rather than a burst of
// catch-up passes.
TEST(VideoParams, PacingHasNoCatchUp) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1s;
  const auto interval = 33'333'333ns;
  // On time: sleep to the next deadline.
  PaceStep s = pace(t0, interval, t0 + 10ms);
  EXPECT_TRUE(s.sleep);
  EXPECT_EQ(s.deadline, t0 + interval);
  // Exactly at the deadline counts as late.
  s = pace(t0, interval, t0 + interval);
  EXPECT_FALSE(s.sleep);
  // Late by three intervals: the schedule restarts from now, not three quick passes.
  const auto late = t0 + 100ms;
  s = pace(t0, interval, late);
  EXPECT_FALSE(s.sleep);
  EXPECT_EQ(s.deadline, late);
  s = pace(s.deadline, interval, late + 1ms);
  EXPECT_TRUE(s.sleep);
  EXPECT_EQ(s.deadline, late + interval);
}

TEST(VideoParams, PaddedFrameIsOpaqueBlackAroundTheGrab) {
  // Two pixels of a grab whose rows lie 12 bytes apart (the second row is not part of it).
  std::vector<std::uint8_t> grab = {10, 20, 30, 0, 40, 50, 60, 0, 7, 7, 7, 7, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // A stride of 12 for two 4-byte pixels makes the bytes 7, 7, 7, 7 row padding that must not
  // reach the frame.
  const ScreenPixels grabbed{grab.data(), 2, 1, 12, ChannelOrder::kBgrx};
  // The seven bytes of 99 show that pad_frame resizes the buffer to 3 * 2 * 4 = 24 bytes and
  // overwrites every byte. The grab's 8 bytes are copied as they are, including the fourth bytes
  // of 0, and the other 16 become 0, 0, 0, 255.
  std::vector<std::uint8_t> storage(7, 99);  // a recycled buffer of another size
  const ScreenPixels frame = pad_frame(grabbed, 3, 2, storage);
  const std::vector<std::uint8_t> want = {10, 20, 30, 0,   40, 50, 60, 0,   0, 0, 0, 255,
                                          0,  0,  0,  255, 0,  0,  0,  255, 0, 0, 0, 255};
  EXPECT_EQ(storage, want);
  // The frame points into storage rather than owning its pixels, so storage has to outlive it.
  EXPECT_EQ(frame.pixels, storage.data());
  EXPECT_EQ(frame.width, 3u);
  EXPECT_EQ(frame.height, 2u);
  EXPECT_EQ(frame.stride, 12u);
  EXPECT_EQ(frame.order, ChannelOrder::kBgrx);
}

// The line ends at the first '\n'. A '\r' just before it is dropped, but an inner '\r' is kept, as
// "a\rb" shows. Empty input becomes "unknown error", while input that opens with '\n' gives an
// empty line.
TEST(VideoParams, FirstErrorLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "unknown error"},
      {"\nsecond", ""},
      {"ffmpeg exited with exit code: 1\r\ntail", "ffmpeg exited with exit code: 1"},
      {"one line", "one line"},
      {"a\rb\nc", "a\rb"},
  };
  // The input is streamed after each check so that a failure names its case.
  for (const auto& [in, want] : cases) EXPECT_EQ(first_error_line(in), want) << in;
}

}  // namespace
}  // namespace morvane
