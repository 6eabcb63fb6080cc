/*
 * Tests the pin windows opened for saved images, driven through the fake shell of
 * test::WindowTest, whose recorded operations and events are checked. Pins are labelled "pin-"
 * plus a counter that only grows, are cascaded from 120,120, and are sized to the image's ratio
 * with a resize rule that keeps that ratio. Close and unlock act only on windows with that prefix.
 */
#include <set>
#include <thread>

#include "base/command_error.hpp"
#include "window_fixture.hpp"

namespace morvane {
namespace {

using test::flags;

struct PinTest : test::WindowTest {};

TEST_F(PinTest, FirstPinCascadeFittedSizeAndAspectResize) {
  // The path is percent-encoded into the page address; the 1920x1080 image fits a 760-wide window,
  // so the height is 760 × 1080 / 1920 = 427.5.
  open_pin_window(f.app, "/home/u/Pictures/Morvane/a b.png", 1920, 1080);
  const auto pin = window("pin-1");
  EXPECT_EQ(pin.spec.url, "pin.html?path=%2Fhome%2Fu%2FPictures%2FMorvane%2Fa%20b.png");
  EXPECT_EQ(pin.spec.title, "Morvane Pin");
  EXPECT_EQ(*pin.spec.x, 120);
  EXPECT_EQ(*pin.spec.y, 120);
  EXPECT_DOUBLE_EQ(pin.spec.width, 760);
  EXPECT_DOUBLE_EQ(pin.spec.height, 427.5);
  EXPECT_EQ(flags(pin.spec), "undecorated transparent on-top no-taskbar shadow resizable focused visible");
  EXPECT_EQ(ops_of("pin-1"), (std::vector<std::string>{"create pin-1", "resize-rule pin-1"}));

  // The user drags the right edge to 1000 px: the height follows the 16:9 ratio in 32-bit floats.
  auto r = shell.drag_edge("pin-1", ResizeEdge::kRight, {200, 200, 1200, 500});
  ASSERT_TRUE(r);
  // A width of 1000 gives a height of 1000 × 1080 / 1920 = 562.5, so the bottom edge at 200 +
  // 562.5 = 762.5 comes out as 763.
  EXPECT_EQ(*r, (PhysicalRect{200, 200, 1200, 763}));
}

TEST_F(PinTest, SmallAndEmptyImages) {
  open_pin_window(f.app, "/p/small.png", 50, 20);
  EXPECT_EQ(window("pin-1").spec.width, 160);
  EXPECT_EQ(window("pin-1").spec.height, 100);
  // The dragged width of 100 is raised to 120, and the 50:20 ratio gives a height of 120 / 2.5 =
  // 48.
  EXPECT_EQ(shell.drag_edge("pin-1", ResizeEdge::kRight, {0, 0, 100, 100}), (PhysicalRect{0, 0, 120, 48}));

  open_pin_window(f.app, "/p/empty.png", 0, 0);
  EXPECT_EQ(window("pin-2").spec.width, 160);
  EXPECT_EQ(window("pin-2").spec.height, 100);
  EXPECT_EQ(count_op("resize-rule pin-2"), 0);  // no ratio: it resizes freely
  EXPECT_FALSE(shell.drag_edge("pin-2", ResizeEdge::kRight, {0, 0, 100, 100}));
}

TEST_F(PinTest, LabelsAreNeverReusedAndTheSeventhPinStartsTheCascadeAgain) {
  for (int i = 0; i < 7; ++i) open_pin_window(f.app, "/p/x.png", 100, 100);
  // pin-6 sits 160 px right of pin-1 and pin-7 is back at 120, so the cascade has six places.
  EXPECT_EQ(*window("pin-6").spec.x, 280);
  EXPECT_EQ(*window("pin-7").spec.x, 120);
  close_pin_windows(f.app);
  open_pin_window(f.app, "/p/x.png", 100, 100);
  // Closing the pins does not reset the counter.
  EXPECT_TRUE(shell.has_window("pin-8"));

  shell.fail_build("pin-9", "no web view");
  std::string error;
  try {
    open_pin_window(f.app, "/p/x.png", 100, 100);
  } catch (const CommandError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "pin window failed: no web view");
  open_pin_window(f.app, "/p/x.png", 100, 100);
  // The failed build of pin-9 still used up its number.
  EXPECT_TRUE(shell.has_window("pin-10"));
}

TEST_F(PinTest, ConcurrentPinsGetDifferentNumbers) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 25; ++i) open_pin_window(f.app, "/p/x.png", 10, 10);
    });
  for (auto& t : threads) t.join();
  std::set<std::string> labels;
  for (const auto& l : shell.window_labels()) labels.insert(l);
  // Four threads of 25 opens each must give 100 distinct labels, from pin-1 through pin-100.
  EXPECT_EQ(labels.size(), 100u);
  EXPECT_TRUE(labels.count("pin-1") && labels.count("pin-100"));
}

TEST_F(PinTest, CloseAndUnlockTouchOnlyPins) {
  open_pin_window(f.app, "/p/a.png", 10, 10);
  open_pin_window(f.app, "/p/b.png", 10, 10);
  shell.create_window({.label = "pinboard", .url = "x.html"});  // "pin" without the dash is not a pin
  shell.set_ignore_cursor_events("pin-1", true);  // locked by its page
  shell.clear_ops();

  unlock_pins(f.app);
  // pin-2 was never locked but is still made clickable, and a single "pins-unlocked" event with a
  // null payload follows.
  EXPECT_FALSE(window("pin-1").ignore_cursor);
  EXPECT_EQ(shell.ops(), (std::vector<std::string>{"clickable pin-1", "clickable pin-2"}));
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].event, "pins-unlocked");
  EXPECT_TRUE(shell.events()[0].payload.is_null());

  close_pin_windows(f.app);
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"pinboard"});

  shell.clear_ops();
  shell.clear_events();
  unlock_pins(f.app);  // no pin open: only the event
  EXPECT_TRUE(shell.ops().empty());
  EXPECT_EQ(shell.event_names(), std::vector<std::string>{"pins-unlocked"});
}

}  // namespace
}  // namespace morvane
