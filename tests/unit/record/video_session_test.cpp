// The video session through the page commands, on the fake platform with the real recording thread and
// the fake ffmpeg: the start road, refusals, stop with and without saving, failures reported to the user.
#include "record/video_session.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/recording_watch.hpp"
#include "capture/session.hpp"
#include "record_test_util.hpp"
#include "stderr_capture.hpp"
#include "unit/capture/capture_fixture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

struct VideoCommandTest : test::CaptureFixture {
  VideoCommandTest() {
    set_monitors({{1, 0, 0, 320, 240, 1.0f, true}});
    settings(Json{{"ffmpegPath", ffmpeg.program.string()}}.dump());
  }
  ~VideoCommandTest() override { wait_until_idle(); }

  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  bool wait_until_idle() { return wait_for([this] { return !video_session_active(app); }); }
  bool has_event(const std::string& name) {
    for (const auto& e : fake.shell.event_names())
      if (e == name) return true;
    return false;
  }
  std::vector<std::string> messages(const std::string& event) {
    std::vector<std::string> out;
    for (const auto& e : fake.shell.events())
      if (e.event == event) out.push_back(e.payload.value("message", ""));
    return out;
  }
  static Json opts(Json extra = Json::object()) {
    Json o = {{"fps", 30},        {"captureCursor", false}, {"delayMs", 0},       {"scalePct", 100},
              {"container", "mkv"}, {"codec", "x264"},       {"bitrateKbps", 0}, {"crf", 23}};
    for (const auto& [k, v] : extra.items()) o[k] = v;
    return o;
  }
  Json complete_args(std::uint32_t monitor = 1, Json o = opts()) {
    return Json{{"monitorId", monitor}, {"rect", {{"x", 10}, {"y", 20}, {"width", 64}, {"height", 32}}}, {"opts", o}};
  }
  // Start, choose the region, wait for the first frames.
  void start_recording(Json o = opts()) {
    ok("start_video_capture");
    const int frozen = captures_so_far();  // the overlay's own screenshots
    ok("complete_video_capture", complete_args(1, o));
    ASSERT_TRUE(wait_for([&] { return has_event("video-recording-started") && captures_so_far() > frozen; }));
  }
  int captures_so_far() {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    return fake.screen.captures;
  }
  // The thread empties the slot and then closes the border and the toolbar: idle is not yet closed.
  bool windows_close() { return wait_for([this] { return !recording_windows_open(); }); }
  bool recording_windows_open() {
    return fake.shell.has_frame("video-border") || fake.shell.is_visible("video-controls");
  }

  test::FakeFfmpeg ffmpeg{"ok"};
};

TEST_F(VideoCommandTest, StopSavesTheRecordingAsAVideoCapture) {
  start_recording();
  EXPECT_TRUE(video_session_active(app));
  EXPECT_TRUE(fake.shell.has_frame("video-border") && fake.shell.is_visible("video-controls"));
  EXPECT_FALSE(fake.shell.is_visible("capture-1"));
  // A recording in progress refuses another, even while it is saving.
  EXPECT_EQ(error("start_video_capture"), "already recording");
  const int grabs_before = captures_so_far();
  ASSERT_TRUE(wait_for([&] { return captures_so_far() >= grabs_before + 3; }));  // some frames
  EXPECT_EQ(ok("stop_video_recording", {{"save", true}}), Json(nullptr));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_TRUE(windows_close());
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].capture_type, "video");
  EXPECT_EQ(std::make_pair(rows()[0].width, rows()[0].height), std::make_pair(64u, 32u));
  ASSERT_EQ(capture_files().size(), 1u);
  EXPECT_EQ(capture_files()[0].extension(), ".mkv");
  EXPECT_EQ(capture_files()[0].filename().string().rfind("Recording ", 0), 0u);
  EXPECT_TRUE(has_event("capture-complete"));
  EXPECT_TRUE(fake.shell.has_window("qao"));
  EXPECT_TRUE(messages("recording-error").empty());
}

// The toolbar's Stop clicked the moment it shows, before the recording thread exists, and a cancel the same
// way: the stop is kept, the first frame is grabbed and saved; the cancel leaves nothing.
TEST_F(VideoCommandTest, AStopOrCancelTheMomentTheToolbarShowsIsKept) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "stop" : "cancel");
    fake.shell.on_shown = [&](std::string_view label) {
      if (label == "video-controls") ok("stop_video_recording", {{"save", save}});
    };
    ok("start_video_capture");
    ok("complete_video_capture", complete_args());
    ASSERT_TRUE(wait_until_idle()) << "the recording ran on after its stop";
    EXPECT_TRUE(windows_close());
    EXPECT_TRUE(messages("recording-error").empty()) << messages("recording-error").front();
    EXPECT_EQ(rows().size(), 1u) << "the stop saves, the cancel after it adds nothing";
    EXPECT_EQ(capture_files().size(), 1u);
  }
}

TEST_F(VideoCommandTest, StopWithoutSavingDiscardsQuietly) {
  start_recording();
  EXPECT_EQ(ok("stop_video_recording", {{"save", false}}), Json(nullptr));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_TRUE(windows_close());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(capture_files().empty());
  EXPECT_TRUE(messages("recording-error").empty());
  // Stopping with nothing running is still answered null.
  EXPECT_EQ(ok("stop_video_recording", {{"save", true}}), Json(nullptr));
}

TEST_F(VideoCommandTest, StopDuringTheCountdownEndsWithoutAFileOrStartedEvent) {
  ok("start_video_capture");
  ok("complete_video_capture", complete_args(1, opts({{"delayMs", 5000}})));
  EXPECT_TRUE(video_session_active(app));
  ok("stop_video_recording", {{"save", true}});
  ASSERT_TRUE(wait_until_idle());
  EXPECT_FALSE(has_event("video-recording-started"));
  EXPECT_TRUE(windows_close());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(messages("recording-error").empty());
}

TEST_F(VideoCommandTest, RefusalsAtTheStartNameTheirCause) {
  EXPECT_EQ(error("complete_video_capture", complete_args()), "no active capture session");
  ok("start_video_capture");
  // A bad option is refused before the overlay session is touched.
  Json bad = opts();
  bad.erase("crf");
  EXPECT_EQ(error("complete_video_capture", complete_args(1, bad)),
            "invalid args `opts` for command `complete_video_capture`: missing field `crf`");
  fake.shell.clear_ops();
  EXPECT_EQ(error("complete_video_capture", complete_args(9)), "monitor not found");
  EXPECT_FALSE(has_op("hide capture-1"));  // the overlays stay open
  EXPECT_EQ(error("complete_video_capture", complete_args()), "no active capture session");
  EXPECT_FALSE(video_session_active(app));
  EXPECT_TRUE(messages("recording-error").empty());
}

TEST_F(VideoCommandTest, AnEncoderThatDoesNotRunIsNamedAtBothSteps) {
  test::write_text(ffmpeg.dir / "mode", "version-fails");
  fake.shell.clear_ops();
  // The user is told which program failed and how to get one, nothing this build does not do.
  const std::string refusal = error("start_video_capture");
  EXPECT_NE(refusal.find(ffmpeg.program.string()), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("sudo apt install ffmpeg"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("automatically"), std::string::npos) << refusal;
  EXPECT_FALSE(has_op("create capture-1") || has_op("show capture-1"));
  EXPECT_TRUE(messages("recording-error").empty());

  // It stops working after the overlays opened.
  test::write_text(ffmpeg.dir / "mode", "ok");
  ok("start_video_capture");
  test::write_text(ffmpeg.dir / "mode", "version-fails");
  EXPECT_EQ(error("complete_video_capture", complete_args()), refusal);
  EXPECT_FALSE(fake.shell.is_visible("capture-1"));
  EXPECT_EQ(messages("recording-error"), std::vector<std::string>{refusal});
  EXPECT_FALSE(recording_windows_open());
  EXPECT_FALSE(video_session_active(app));
}

TEST_F(VideoCommandTest, ASecondRecordingIsRefusedAndTheRunningOneKeepsItsWindows) {
  start_recording();
  begin_capture_session(app, CaptureMode::kVideo);  // a start that passed its check before the first one began
  // Refused before any window is touched: the pair on the screen is the running recording's.
  fake.shell.clear_ops();
  EXPECT_EQ(error("complete_video_capture", complete_args()), "already recording");
  for (const std::string& op : fake.shell.ops())
    EXPECT_EQ(op.find("video-"), std::string::npos) << "the running recording's windows were touched: " << op;
  EXPECT_TRUE(fake.shell.has_frame("video-border") && fake.shell.is_visible("video-controls"));
  EXPECT_EQ(messages("recording-error"), std::vector<std::string>{"Video recording failed to start: already recording"});
  fake.shell.clear_events();
  try {
    start_video_recording(app, 1, {0, 0, 16, 16}, VideoOptions{});
    FAIL() << "a second session was stored";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "already recording");
  }
  EXPECT_TRUE(messages("recording-error").empty());
  EXPECT_TRUE(video_session_active(app)) << ::testing::PrintToString(fake.shell.event_names());  // it goes on
  ok("stop_video_recording", {{"save", true}});
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(VideoCommandTest, AControlsWindowThatFailsClosesTheNewBorder) {
  ok("start_video_capture");
  fake.shell.fail_build("video-controls", "no visual");
  EXPECT_EQ(error("complete_video_capture", complete_args()), "controls window failed: no visual");
  EXPECT_FALSE(recording_windows_open());
  EXPECT_FALSE(video_session_active(app));
  EXPECT_TRUE(messages("recording-error").empty());
}

TEST_F(VideoCommandTest, AStartThatCannotStoreItsSessionOpensNoWindowAndSaysSo) {
  ok("start_video_capture");
  // A task failed while it held the session slot: the recording cannot be stored.
  try {
    auto held = app.state().video_session.lock();
    throw std::runtime_error("a task failed while holding the slot");
  } catch (const std::runtime_error&) {
  }
  fake.shell.clear_ops();
  EXPECT_EQ(error("complete_video_capture", complete_args()), "poisoned lock: another task failed inside");
  EXPECT_FALSE(has_op("frame-show video-border 7,17 70x38 3 #ff3b30") || has_op("create video-controls"))
      << "the session is stored before the windows open";
  EXPECT_FALSE(recording_windows_open());
  EXPECT_EQ(messages("recording-error"),
            std::vector<std::string>{"Video recording failed to start: poisoned lock: another task failed inside"});
  EXPECT_TRUE(rows().empty());
}

TEST_F(VideoCommandTest, AThreadThatCannotStartLeavesTheSlotEmpty) {
  try {
    start_video_recording(app, 1, {0, 0, 16, 16}, VideoOptions{}, [](std::function<void()>) { return false; });
    FAIL() << "started without a thread";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "failed to spawn thread");
  }
  EXPECT_FALSE(video_session_active(app));
  start_recording();  // the next recording is not refused with "already recording"
  ok("stop_video_recording", {{"save", false}});
  ASSERT_TRUE(wait_until_idle());
}

TEST_F(VideoCommandTest, TheRecordingWatcherHearsEachStartAndEnd) {
  // What the slot held each time the watcher was told: the tray asks the slot, so it must be told after
  // each change, on the road that fails to start as on the one that records.
  std::mutex m;
  std::vector<bool> heard;
  const auto heard_so_far = [&] {
    std::lock_guard<std::mutex> l(m);
    return heard;
  };
  watch_recordings(app, [&] {
    std::lock_guard<std::mutex> l(m);
    heard.push_back(video_session_active(app));
  });
  EXPECT_THROW(start_video_recording(app, 1, {0, 0, 16, 16}, VideoOptions{}, [](std::function<void()>) { return false; }),
               std::exception);
  EXPECT_EQ(heard_so_far(), (std::vector<bool>{true, false}));
  start_recording();
  ok("stop_video_recording", {{"save", true}});
  ASSERT_TRUE(wait_for([&] { return heard_so_far().size() == 4; })) << ::testing::PrintToString(heard_so_far());
  EXPECT_EQ(heard_so_far(), (std::vector<bool>{true, false, true, false}));
  watch_recordings(app, nullptr);
}

TEST_F(VideoCommandTest, AFailedRecordingShowsTheFirstLineAndLogsTheWhole) {
  test::write_text(ffmpeg.dir / "mode", "die-after-frame");
  test::StderrCapture err;
  ok("start_video_capture");
  ok("complete_video_capture", complete_args());
  ASSERT_TRUE(wait_for([this] { return !messages("recording-error").empty(); }));
  ASSERT_TRUE(wait_until_idle());
  const std::string message = messages("recording-error").at(0);
  EXPECT_TRUE(message.rfind("Video recording failed: ffmpeg pipe write failed: ", 0) == 0 ||
              message == "Video recording failed: ffmpeg exited with exit code: 1")
      << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_TRUE(err.wait_for("last line: encoder gave up")) << err.text();
  EXPECT_NE(err.text().find("[video] recording failed: "), std::string::npos);
  EXPECT_FALSE(recording_windows_open());
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace morvane
