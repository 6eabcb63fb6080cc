#include "base/command_error.hpp"
#include "window_fixture.hpp"

namespace morvane {
namespace {

using test::flags;

struct PairTest : test::WindowTest {
  const MonitorArea hd{0, 0, 1920, 1080, 1.0f};
  const MonitorArea left_hidpi{-1920, 0, 1920, 1080, 1.5f};

  template <class F>
  std::string error_of(F f) {
    try {
      f();
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }
};

TEST_F(PairTest, GifBorderIsAClickThroughRingAndTheControlsGoBelow) {
  open_gif_recording_windows(f.app, left_hidpi, {300, 150, 600, 300}, 3000);

  // The display server's own frame, 3 px outside the region, in the theme's danger red: no page.
  const auto border = shell.frame("gif-border");
  ASSERT_TRUE(border.has_value());
  EXPECT_EQ(border->title, "Morvane Recording");
  EXPECT_EQ(ops_of("gif-border"), (std::vector<std::string>{"frame-show gif-border -1623,147 606x306 3 #ff3b30"}));
  EXPECT_FALSE(shell.has_window("gif-border"));

  const auto controls = window("gif-controls");
  EXPECT_EQ(controls.spec.url, "recorder.html?delay=3000&max=60");
  EXPECT_EQ(controls.spec.title, "Morvane Recording Controls");
  EXPECT_EQ(flags(controls.spec), "undecorated transparent on-top no-taskbar focused visible");
  // 390 x 78 at scale 1.5, centred 13 px below the region.
  EXPECT_EQ(ops_of("gif-controls"), (std::vector<std::string>{"create gif-controls", "position gif-controls -1515,463",
                                                              "size gif-controls 390x78"}));
  EXPECT_DOUBLE_EQ(controls.spec.width, 260);
  EXPECT_EQ(count_op("exclude gif-border") + count_op("exclude gif-controls"), 0);
}

TEST_F(PairTest, VideoAddressCarriesTheTracksAndBothWindowsAskForExclusion) {
  open_video_recording_windows(f.app, hd, {0, 900, 200, 180}, 0, true, false);
  EXPECT_TRUE(shell.has_frame("video-border"));
  EXPECT_EQ(window("video-controls").spec.url, "recorder.html?kind=video&delay=0&mic=1&sys=0&max=7200");
  EXPECT_EQ(window("video-controls").spec.title, "Morvane Recording Controls");
  // The frame is no window a capture could leave out; the toolbar asks (X11 answers no).
  EXPECT_EQ(count_op("exclude video-controls"), 1);
  // No room below: 13 px above the region; x clamped to the monitor's left edge.
  EXPECT_EQ(count_op("position video-controls 0,831"), 1);
  EXPECT_EQ(count_op("size video-controls 340x56"), 1);

  test::AppFixture other;
  open_video_recording_windows(other.app, hd, {0, 0, 10, 10}, 1500, false, true);
  EXPECT_EQ(other.fake.shell.window("video-controls")->spec.url,
            "recorder.html?kind=video&delay=1500&mic=0&sys=1&max=7200");
}

TEST_F(PairTest, ScrollOverAWholeMonitorCutsTheRegionAndTheBorderFollowsIt) {
  const DeviceRect used = open_scroll_capture_windows(f.app, hd, {0, 0, 1920, 1080});
  EXPECT_EQ(used.height, 907u);
  EXPECT_EQ(used.width, 1920u);
  // The display server's frame, in the accent blue: exact in device pixels at any scale.
  EXPECT_EQ(ops_of("scroll-border"), (std::vector<std::string>{"frame-show scroll-border -3,-3 1926x913 3 #007aff"}));
  const auto controls = window("scroll-controls");
  EXPECT_EQ(controls.spec.url, "scroll.html");
  EXPECT_EQ(controls.spec.title, "Morvane Scrolling Capture Controls");
  EXPECT_EQ(flags(controls.spec), "undecorated transparent on-top no-taskbar visible");  // keys go to hotkeys
  EXPECT_EQ(count_op("position scroll-controls 800,920"), 1);
  EXPECT_EQ(shell.frame("scroll-border")->title, "Morvane Scrolling Capture");

  close_scroll_capture_windows(f.app);
  const DeviceRect small = open_scroll_capture_windows(f.app, hd, {100, 100, 800, 400});
  EXPECT_EQ(small.height, 400u);
  EXPECT_EQ(count_op("position scroll-controls 340,513"), 1);
}

TEST_F(PairTest, WithoutFramesTheBorderIsARingShapedPageShownOnceShaped) {
  shell.frames_supported = false;
  open_gif_recording_windows(f.app, left_hidpi, {300, 150, 600, 300}, 3000);
  const auto border = window("gif-border");
  EXPECT_EQ(border.spec.url, "recorder.html?role=border");
  EXPECT_EQ(border.spec.title, "Morvane Recording");
  EXPECT_EQ(flags(border.spec), "undecorated transparent on-top no-taskbar hidden unmanaged");
  EXPECT_DOUBLE_EQ(*border.spec.x, -1623 / 1.5);
  EXPECT_DOUBLE_EQ(border.spec.width, 606 / 1.5);
  EXPECT_TRUE(border.visible);
  EXPECT_TRUE(border.ignore_cursor);
  EXPECT_EQ(ops_of("gif-border"),
            (std::vector<std::string>{"frame-show gif-border -1623,147 606x306 3 #ff3b30", "create gif-border",
                                      "position gif-border -1623,147", "size gif-border 606x306",
                                      "click-through gif-border", "frame gif-border 3", "show gif-border"}));
}

TEST_F(PairTest, ABorderFailureOpensNothingAndAControlsFailureLeavesTheBorderForTheCaller) {
  shell.frames_supported = false;
  shell.fail_build("gif-border", "no visual");
  EXPECT_EQ(error_of([&] { open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0); }),
            "border window failed: no visual");
  EXPECT_TRUE(shell.window_labels().empty());
  EXPECT_EQ(count_op("create gif-controls") + count_op("create-failed gif-controls"), 0);

  shell.frames_supported = true;
  shell.fail_build("gif-controls", "no web view");
  EXPECT_EQ(error_of([&] { open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0); }),
            "controls window failed: no web view");
  EXPECT_TRUE(shell.has_frame("gif-border"));
  // A second start while this pair is up is refused at its border, and leaves that border alone.
  EXPECT_EQ(error_of([&] { open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0); }),
            "border window failed: a window labelled gif-border already exists");
  EXPECT_TRUE(shell.has_frame("gif-border"));
  close_gif_recording_windows(f.app);
  EXPECT_FALSE(shell.has_frame("gif-border"));

  shell.fail_build("video-controls", "no web view");
  EXPECT_EQ(error_of([&] { open_video_recording_windows(f.app, hd, {0, 0, 100, 100}, 0, false, false); }),
            "controls window failed: no web view");
  EXPECT_TRUE(shell.has_frame("video-border"));
}

TEST_F(PairTest, AScrollPairClosesItsBorderWhenItsControlsFail) {
  shell.fail_build("scroll-controls", "no web view");
  EXPECT_EQ(error_of([&] { open_scroll_capture_windows(f.app, hd, {0, 0, 100, 100}); }),
            "controls window failed: no web view");
  EXPECT_TRUE(shell.window_labels().empty());
  EXPECT_FALSE(shell.has_frame("scroll-border"));

  // A running capture's pair is left alone by a second open that fails on its border.
  test::AppFixture other;
  open_scroll_capture_windows(other.app, hd, {0, 0, 100, 100});
  EXPECT_EQ(error_of([&] { open_scroll_capture_windows(other.app, hd, {0, 0, 100, 100}); }),
            "border window failed: a window labelled scroll-border already exists");
  EXPECT_TRUE(other.fake.shell.has_frame("scroll-border"));
  EXPECT_TRUE(other.fake.shell.has_window("scroll-controls"));
}

TEST_F(PairTest, ClosingClosesBorderThenControlsMakesTheToolbarAheadAgainAndIsSafeTwice) {
  open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0);
  open_video_recording_windows(f.app, hd, {0, 0, 100, 100}, 0, false, false);
  shell.clear_ops();
  close_gif_recording_windows(f.app);
  close_gif_recording_windows(f.app);
  EXPECT_EQ(shell.ops(), (std::vector<std::string>{"frame-close gif-border", "close gif-controls", "create gif-controls"}));
  const auto ahead = window("gif-controls");
  EXPECT_EQ(ahead.spec.url, "recorder.html?kind=gif&standby=1");
  EXPECT_FALSE(ahead.visible);
  EXPECT_TRUE(shell.has_frame("video-border"));
  close_video_recording_windows(f.app);
  close_scroll_capture_windows(f.app);  // never opened
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"gif-controls", "video-controls"}));
  EXPECT_FALSE(window("video-controls").visible);
}

TEST_F(PairTest, AToolbarInStandbyIsHandedItsRecordingBeforeItShowsAndOneStillLoadingIsBuiltAfresh) {
  preload_recorder_controls(f.app);
  EXPECT_EQ(window("video-controls").spec.url, "recorder.html?kind=video&standby=1");
  EXPECT_EQ(window("gif-controls").spec.url, "recorder.html?kind=gif&standby=1");
  EXPECT_FALSE(window("video-controls").visible);

  // Its page has not reported standby: it may not listen yet, so a fresh page with the whole address.
  open_video_recording_windows(f.app, hd, {100, 100, 400, 300}, 0, true, false);
  EXPECT_EQ(window("video-controls").spec.url, "recorder.html?kind=video&delay=0&mic=1&sys=0&max=7200");
  EXPECT_EQ(count_op("close video-controls"), 1);
  close_video_recording_windows(f.app);

  // Made ahead again and in standby: no build, the query first, then placed and shown with the focus.
  note_recorder_standby(f.app, "video-controls");
  note_recorder_standby(f.app, "main");  // not a toolbar: ignored
  shell.clear_ops();
  shell.clear_events();
  open_video_recording_windows(f.app, hd, {100, 100, 400, 300}, 2000, false, true);
  EXPECT_EQ(ops_of("video-controls"),
            (std::vector<std::string>{"position video-controls 130,413", "size video-controls 340x56",
                                      "exclude video-controls", "show video-controls", "focus video-controls"}));
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "video-controls");
  EXPECT_EQ(events[0].event, "recorder-open");
  EXPECT_EQ(events[0].payload, Json({{"query", "kind=video&delay=2000&mic=0&sys=1&max=7200"}}));
  EXPECT_EQ(events[0].after_ops, 0u);
  EXPECT_TRUE(window("video-controls").visible);
  // Its recording's windows close: the page stays, hidden and told to drop its toolbar, and takes the next
  // recording as it took this one, no page built.
  shell.clear_ops();
  shell.clear_events();
  close_video_recording_windows(f.app);
  EXPECT_EQ(ops_of("video-controls"), (std::vector<std::string>{"hide video-controls"}));
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].event, "recorder-close");
  EXPECT_EQ(shell.events()[0].target, "video-controls");
  open_video_recording_windows(f.app, hd, {100, 100, 400, 300}, 0, false, false);
  EXPECT_EQ(window("video-controls").spec.url, "recorder.html?kind=video&standby=1");
  EXPECT_EQ(shell.events().back().event, "recorder-open");
  EXPECT_TRUE(window("video-controls").visible);
  EXPECT_EQ(count_op("create video-controls"), 0);
}

TEST_F(PairTest, ControlsOverTheRegionAreHiddenBeforeTheFirstFrameAndOthersStay) {
  // Full screen on the only monitor: no room, so over the region until the recording starts.
  open_video_recording_windows(f.app, hd, {0, 0, 1920, 1080}, 3000, false, false);
  EXPECT_EQ(count_op("position video-controls 790,0"), 1);
  EXPECT_TRUE(clear_recorder_controls_from_region(f.app, PairKind::kVideo, {0, 0, 1920, 1080}));
  EXPECT_FALSE(window("video-controls").visible);
  EXPECT_TRUE(shell.has_frame("video-border"));  // all of it outside the monitor
  close_video_recording_windows(f.app);

  open_gif_recording_windows(f.app, hd, {100, 100, 400, 300}, 0);
  EXPECT_FALSE(clear_recorder_controls_from_region(f.app, PairKind::kGif, {100, 100, 400, 300}));
  EXPECT_TRUE(window("gif-controls").visible);
  // Dragged over the region during the countdown: hidden as well.
  shell.set_position("gif-controls", {200, 200});
  EXPECT_TRUE(clear_recorder_controls_from_region(f.app, PairKind::kGif, {100, 100, 400, 300}));
  EXPECT_FALSE(window("gif-controls").visible);
}

TEST_F(PairTest, AFullScreenRegionSendsTheControlsToAnotherMonitor) {
  screen.monitor_list = {{1, 0, 0, 1920, 1080, 1.0f, true}, {2, 1920, 0, 1280, 1024, 1.0f, false}};
  open_video_recording_windows(f.app, hd, {0, 0, 1920, 1080}, 0, false, false);
  EXPECT_EQ(count_op("position video-controls 2390,955"), 1);
  EXPECT_FALSE(clear_recorder_controls_from_region(f.app, PairKind::kVideo, {0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace morvane
