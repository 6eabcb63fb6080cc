// Video recordings of a real X server through the real commands, encoded by the real ffmpeg and checked
// with ffprobe: codec, size, frame rate, duration, frame count, MP4 layout, a frame counter painted on the
// screen that only goes up, and a followed window that stays in frame when it moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "record/temp_files.hpp"
#include "record/video_session.hpp"
#include "recording_fixture.hpp"
#include "unit/record/record_test_util.hpp"
#include "x_painter.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr int kCounterBits = 16;
constexpr int kCounterBlock = 32;  // each bit a 32 × 32 block, white when set, from (0, 0) rightwards

// A client in its own process that shows a counter in binary in the top-left corner, counting every 5 ms.
void paint_counter(const std::string& display, int ready_fd) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {s->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, kCounterBits * kCounterBlock, kCounterBlock, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  xcb_map_window(c, w);
  const xcb_gcontext_t black = xcb_generate_id(c), white = xcb_generate_id(c);
  xcb_create_gc(c, black, w, XCB_GC_FOREGROUND, &s->black_pixel);
  xcb_create_gc(c, white, w, XCB_GC_FOREGROUND, &s->white_pixel);
  test::LivePainter::drawn_once(c, ready_fd);
  for (std::uint32_t n = 0;; ++n) {
    for (int bit = 0; bit < kCounterBits; ++bit) {
      const xcb_rectangle_t r{static_cast<std::int16_t>(bit * kCounterBlock), 0, kCounterBlock, kCounterBlock};
      xcb_poly_fill_rectangle(c, w, (n >> (kCounterBits - 1 - bit)) & 1 ? white : black, 1, &r);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) return;
    usleep(5000);
  }
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Standard output of a program run without a shell; its complaints go to the test's log.
std::vector<std::uint8_t> program_output(const std::vector<std::string>& argv) {
  const std::string out = test::run_program(argv, test::Captured::kOutputShowingErrors).second;
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

// The counter of every decoded frame, read from block centres of the video scaled by `scale`.
std::vector<std::uint32_t> decoded_counters(const std::filesystem::path& file, double scale) {
  const int block = static_cast<int>(kCounterBlock * scale);
  const int w = block * kCounterBits;
  const auto gray = program_output({"ffmpeg", "-v", "error", "-i", file.string(), "-vf",
                                    "crop=" + std::to_string(w) + ":" + std::to_string(block) + ":0:0", "-f",
                                    "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<std::uint32_t> out;
  const std::size_t frame = static_cast<std::size_t>(w) * block;
  for (std::size_t at = 0; at + frame <= gray.size(); at += frame) {
    std::uint32_t n = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
      const std::uint8_t v = gray[at + static_cast<std::size_t>(block / 2) * w + bit * block + block / 2];
      n = (n << 1) | (v > 128 ? 1u : 0u);
    }
    out.push_back(n);
  }
  return out;
}

// One frame as RGB24: the first, or the one half a second before the end.
std::vector<std::uint8_t> frame_rgb(const std::filesystem::path& file, bool last) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
  if (last) argv.insert(argv.end(), {"-sseof", "-0.5"});
  argv.insert(argv.end(), {"-i", file.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return program_output(argv);
}

struct VideoRecordingTest : test::RecordingFixture {
  static void SetUpTestSuite() { server_ = new test::XServer("1920x1080x24", true); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  VideoRecordingTest() : RecordingFixture(server_->display) {}

  // Records `seconds` through the commands; answers the saved file. `during` runs once, mid-way.
  std::filesystem::path record(const DeviceRect& rect, Json opts, double seconds,
                               const std::function<void()>& during = {}) {
    const std::uint32_t monitor = screen.monitors().at(0).id;
    call_ok("start_video_capture");
    call_ok("complete_video_capture",
            Json{{"monitorId", monitor},
                 {"rect", {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}}},
                 {"opts", opts}});
    EXPECT_TRUE(wait_for([this] { return has_event("video-recording-started"); }, 20s));
    started_event_at = std::chrono::steady_clock::now();
    // ffmpeg opens its output once it has read the first frame: the video's first stamp. From there the
    // video lasts as long as the recording runs (the start-up before it is ffmpeg's, not the video's).
    const std::filesystem::path temp = private_temp_dir_path(f.fake.desktop.temp);
    EXPECT_TRUE(wait_for(
        [&] {
          std::error_code ec;
          for (const auto& e : std::filesystem::directory_iterator(temp, ec))
            if (e.path().filename().string().rfind("morvane-rec-", 0) == 0) return true;
          return false;
        },
        20s));
    const auto started = std::chrono::steady_clock::now();
    const auto length = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    if (during) {
      std::this_thread::sleep_until(started + length / 2);
      during();
    }
    std::this_thread::sleep_until(started + length);  // the recording's own length, not a wait for something
    call_ok("stop_video_recording", {{"save", true}});
    stopped_at = std::chrono::steady_clock::now();
    output_at = started;
    EXPECT_TRUE(wait_for([this] { return !video_session_active(f.app); }, 120s));
    for (const auto& e : f.fake.shell.events())
      EXPECT_NE(e.event, "recording-error") << e.payload.dump();
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(captures))
      for (const auto& e : std::filesystem::directory_iterator(captures)) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files[0];
  }

  static Json opts(std::uint32_t fps, std::uint32_t scale, const char* container) {
    return Json{{"fps", fps},          {"captureCursor", false}, {"delayMs", 0},     {"scalePct", scale},
                {"container", container}, {"codec", "x264"},       {"bitrateKbps", 0}, {"crf", 23}};
  }

  // Seconds from each mark to the stop.
  double since_started_event() const { return std::chrono::duration<double>(stopped_at - started_event_at).count(); }
  double since_output() const { return std::chrono::duration<double>(stopped_at - output_at).count(); }

  static test::XServer* server_;
  std::chrono::steady_clock::time_point started_event_at, output_at, stopped_at;
};
test::XServer* VideoRecordingTest::server_ = nullptr;

TEST_F(VideoRecordingTest, RecordingsHaveTheirCodecSizeRateDurationAndFrames) {
  test::LivePainter counter(server_->display, paint_counter);
  struct Case {
    const char* name;
    DeviceRect rect;
    std::uint32_t fps, scale;
    const char* container;
    std::uint32_t out_w, out_h;
  };
  const Case cases[] = {
      {"1080p at 30 fps, MP4", {0, 0, 1920, 1080}, 30, 100, "mp4", 1920, 1080},
      {"1080p at 60 fps, MKV", {0, 0, 1920, 1080}, 60, 100, "mkv", 1920, 1080},
      {"1001x601 at 50 %, 30 fps, MP4", {0, 0, 1001, 601}, 30, 50, "mp4", 500, 300},
  };
  constexpr double kSeconds = 5.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(captures);
    f.fake.shell.clear_events();
    const std::filesystem::path file = record(c.rect, opts(c.fps, c.scale, c.container), kSeconds);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.extension(), std::string(".") + c.container);
    const Json probe = test::ffprobe(file);
    ASSERT_TRUE(probe.contains("streams")) << probe.dump();
    ASSERT_EQ(probe["streams"].size(), 1u) << probe.dump();
    const Json& v = probe["streams"][0];
    EXPECT_EQ(v.value("codec_name", ""), "h264");
    EXPECT_EQ(v.value("width", 0), static_cast<int>(c.out_w));
    EXPECT_EQ(v.value("height", 0), static_cast<int>(c.out_h));
    EXPECT_EQ(v.value("r_frame_rate", ""), std::to_string(c.fps) + "/1");
    const double duration = std::stod(probe["format"].value("duration", "0"));
    // Frames carry their grab times: the video spans from the first grab (after the started event, before
    // the output opened) to the last (at the latest one pass after the stop), however late a busy encoder
    // reads them, plus the last frame's own interval.
    EXPECT_LE(duration, since_started_event() + 0.1);
    EXPECT_GE(duration, since_output() - 0.5);
    std::printf("[%s] %.3f s of video: %.3f s from the output opening to the stop, %.3f s from the started "
                "event to the stop\n", c.name, duration, since_output(), since_started_event());
    const double frames = std::stod(v.value("nb_read_frames", "0"));
    EXPECT_NEAR(frames, duration * c.fps, 2.0);
    if (std::string(c.container) == "mp4") {
      const auto bytes = read_bytes(file);
      const std::string text(bytes.begin(), bytes.end());
      EXPECT_LT(text.find("moov"), text.find("mdat")) << "faststart puts the index first";
    }
    // The counter on the screen only goes up from frame to frame, and it moved.
    const auto counters = decoded_counters(file, c.out_w / static_cast<double>(c.rect.width));
    ASSERT_GT(counters.size(), 10u);
    for (std::size_t i = 1; i < counters.size(); ++i) ASSERT_GE(counters[i], counters[i - 1]) << "frame " << i;
    EXPECT_GT(counters.back(), counters.front() + 100);
  }
}

TEST_F(VideoRecordingTest, AFollowedWindowStaysInFrameWhenItMoves) {
  test::PaintSpec spec;
  spec.net_name = "followed";
  spec.x = 100, spec.y = 120, spec.width = 240, spec.height = 160;
  spec.color = 0x33cc66;
  test::Painter painter(server_->display, {spec});
  const std::uint32_t id = painter.windows.at(0);
  std::optional<WindowDesc> window;
  ASSERT_TRUE(wait_for(
      [&] {
        for (const auto& w : screen.capturable_windows())
          if (w.id == id) window = w;
        return window.has_value();
      },
      10s));
  const DeviceRect rect{static_cast<std::int32_t>(window->x), static_cast<std::int32_t>(window->y),
                        static_cast<std::uint32_t>(window->width), static_cast<std::uint32_t>(window->height)};
  Json o = opts(30, 100, "mkv");
  o["captureMode"] = "window";
  o["windowId"] = id;
  xcb_connection_t* c = xcb_connect(server_->display.c_str(), nullptr);
  const std::filesystem::path file = record(rect, o, 3.0, [&] {
    const std::uint32_t at[] = {1200, 700};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    xcb_flush(c);
  });
  xcb_disconnect(c);
  ASSERT_FALSE(file.empty());
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "last frame" : "first frame");
    const auto rgb = frame_rgb(file, last);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(rect.width & ~1u) * (rect.height & ~1u) * 3);
    const std::size_t centre = ((rect.height / 2) * (rect.width & ~1u) + rect.width / 2) * 3;
    EXPECT_NEAR(rgb[centre], 0x33, 12);
    EXPECT_NEAR(rgb[centre + 1], 0xcc, 12);
    EXPECT_NEAR(rgb[centre + 2], 0x66, 12);
  }
  // And it did move, or the frames above would prove nothing.
  bool moved = false;
  ASSERT_TRUE(wait_for(
      [&] {
        for (const auto& w : screen.capturable_windows())
          if (w.id == id && w.x > 1000) moved = true;
        return moved;
      },
      5s));
}

}  // namespace
}  // namespace morvane
