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

  const auto border = window("gif-border");
  EXPECT_EQ(border.spec.url, "recorder.html?role=border");
  EXPECT_EQ(border.spec.title, "Morvane Recording");
  EXPECT_EQ(flags(border.spec), "undecorated transparent on-top no-taskbar hidden unmanaged");
  EXPECT_DOUBLE_EQ(*border.spec.x, -1623 / 1.5);
  EXPECT_DOUBLE_EQ(*border.spec.y, 147 / 1.5);
  EXPECT_DOUBLE_EQ(border.spec.width, 606 / 1.5);
  EXPECT_DOUBLE_EQ(border.spec.height, 306 / 1.5);
  EXPECT_TRUE(border.visible);
  EXPECT_TRUE(border.ignore_cursor);
  EXPECT_EQ(border.frame_px, 3u);
  // Shaped before it is shown, so it never covers the region.
  EXPECT_EQ(ops_of("gif-border"),
            (std::vector<std::string>{"create gif-border", "position gif-border -1623,147", "size gif-border 606x306",
                                      "click-through gif-border", "frame gif-border 3", "show gif-border"}));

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
  EXPECT_EQ(window("video-border").spec.url, "recorder.html?role=border");
  EXPECT_EQ(window("video-controls").spec.url, "recorder.html?kind=video&delay=0&mic=1&sys=0&max=7200");
  EXPECT_EQ(window("video-controls").spec.title, "Morvane Recording Controls");
  EXPECT_EQ(count_op("exclude video-border"), 1);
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
  EXPECT_EQ(count_op("size scroll-border 1926x913"), 1);
  EXPECT_EQ(count_op("position scroll-border -3,-3"), 1);
  const auto controls = window("scroll-controls");
  EXPECT_EQ(controls.spec.url, "scroll.html");
  EXPECT_EQ(controls.spec.title, "Morvane Scrolling Capture Controls");
  EXPECT_EQ(flags(controls.spec), "undecorated transparent on-top no-taskbar visible");  // keys go to hotkeys
  EXPECT_EQ(count_op("position scroll-controls 800,920"), 1);
  EXPECT_EQ(window("scroll-border").spec.url, "scroll.html?role=border");
  EXPECT_EQ(window("scroll-border").spec.title, "Morvane Scrolling Capture");

  close_scroll_capture_windows(f.app);
  const DeviceRect small = open_scroll_capture_windows(f.app, hd, {100, 100, 800, 400});
  EXPECT_EQ(small.height, 400u);
  EXPECT_EQ(count_op("position scroll-controls 340,513"), 1);
}

TEST_F(PairTest, ABorderFailureOpensNothingAndAControlsFailureLeavesTheBorderForTheCaller) {
  shell.fail_build("gif-border", "no visual");
  EXPECT_EQ(error_of([&] { open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0); }),
            "border window failed: no visual");
  EXPECT_TRUE(shell.window_labels().empty());
  EXPECT_EQ(count_op("create gif-controls") + count_op("create-failed gif-controls"), 0);

  shell.clear_build_failure("gif-border");
  shell.fail_build("gif-controls", "no web view");
  EXPECT_EQ(error_of([&] { open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0); }),
            "controls window failed: no web view");
  EXPECT_TRUE(shell.has_window("gif-border"));
  close_gif_recording_windows(f.app);
  EXPECT_TRUE(shell.window_labels().empty());

  shell.fail_build("video-controls", "no web view");
  EXPECT_EQ(error_of([&] { open_video_recording_windows(f.app, hd, {0, 0, 100, 100}, 0, false, false); }),
            "controls window failed: no web view");
  EXPECT_TRUE(shell.has_window("video-border"));
}

TEST_F(PairTest, AScrollPairClosesItsBorderWhenItsControlsFail) {
  shell.fail_build("scroll-controls", "no web view");
  EXPECT_EQ(error_of([&] { open_scroll_capture_windows(f.app, hd, {0, 0, 100, 100}); }),
            "controls window failed: no web view");
  EXPECT_TRUE(shell.window_labels().empty());

  // A running capture's pair is left alone by a second open that fails on its border.
  test::AppFixture other;
  open_scroll_capture_windows(other.app, hd, {0, 0, 100, 100});
  EXPECT_EQ(error_of([&] { open_scroll_capture_windows(other.app, hd, {0, 0, 100, 100}); }),
            "border window failed: a window labelled scroll-border already exists");
  EXPECT_TRUE(other.fake.shell.has_window("scroll-border"));
  EXPECT_TRUE(other.fake.shell.has_window("scroll-controls"));
}

TEST_F(PairTest, ClosingClosesBorderThenControlsAndIsSafeTwice) {
  open_gif_recording_windows(f.app, hd, {0, 0, 100, 100}, 0);
  open_video_recording_windows(f.app, hd, {0, 0, 100, 100}, 0, false, false);
  shell.clear_ops();
  close_gif_recording_windows(f.app);
  close_gif_recording_windows(f.app);
  EXPECT_EQ(shell.ops(), (std::vector<std::string>{"close gif-border", "close gif-controls"}));
  EXPECT_TRUE(shell.has_window("video-border"));
  close_video_recording_windows(f.app);
  close_scroll_capture_windows(f.app);  // never opened
  EXPECT_TRUE(shell.window_labels().empty());
}

}  // namespace
}  // namespace morvane
