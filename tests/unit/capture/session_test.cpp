/*
 * Exercises the capture-session layer: clamping a selection to a monitor image, reading a
 * rectangle argument from command JSON, turning a session into JSON, and the start, read and
 * cancel commands. The CaptureFixture tests run commands by name through ok, error and call. They
 * then check the fake screen and shell for the overlay windows that were created, focused or
 * hidden, and for the events that were emitted. Each change to the fake screen is made while
 * holding its mutex. A started session lives in a lockable slot that later commands read; a failed
 * start or a cancel leaves that slot empty.
 */
#include "capture/session.hpp"

#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "capture_fixture.hpp"

namespace morvane {
namespace {

using test::CaptureFixture;

// The first two arguments are the monitor size and the next two the image size; the box is clamped
// to the image and is never narrower than one pixel unless the image is empty. For example, {-50,
// 0, 100, 10} reaches x = 50, so only columns 0 to 49 are kept and the width is 50.
TEST(Crop, IntersectsTheSelectionWithTheMonitor) {
  struct Case {
    const char* name;
    DeviceRect rect;
    CropBox expected;
  } cases[] = {
      {"inside is unchanged", {10, 20, 300, 200}, {10, 20, 300, 200}},
      {"hanging off the left edge keeps only the visible part", {-50, 0, 100, 10}, {0, 0, 50, 10}},
      {"hanging off the top edge", {5, -30, 10, 40}, {5, 0, 10, 10}},
      {"hanging off the right edge", {1900, 0, 100, 10}, {1900, 0, 20, 10}},
      {"starting beyond the right edge keeps the last column", {5000, 0, 100, 10}, {1919, 0, 1, 10}},
      {"entirely left of the monitor keeps the first column", {-500, 0, 100, 10}, {0, 0, 1, 10}},
      {"width 0 gives 1", {10, 10, 0, 0}, {10, 10, 1, 1}},
      {"the largest width does not wrap", {10, 10, 0xFFFFFFFFu, 0xFFFFFFFFu}, {10, 10, 1910, 1070}},
      {"the smallest x does not wrap", {INT32_MIN, INT32_MIN, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0, 1920, 1080}},
  };
  // Every case uses a 1920 × 1080 image on a 1920 × 1080 monitor, so the image edge and the
  // monitor edge coincide; the case name is printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(crop_box(1920, 1080, 1920, 1080, c.rect), c.expected) << c.name;
  // An image smaller than its monitor, and an empty one.
  EXPECT_EQ(crop_box(1920, 1080, 100, 50, {90, 40, 50, 50}), (CropBox{90, 40, 10, 10}));
  // A zero-size image is the only case where the box shrinks below one pixel: all four fields are
  // 0.
  EXPECT_EQ(crop_box(0, 0, 0, 0, {0, 0, 10, 10}), (CropBox{0, 0, 0, 0}));
}

// A rectangle may be a four-element array or an object with x, y, width and height; extra keys
// such as scale are ignored. x and y must fit i32 and width and height must fit u32, and no floats
// or strings are accepted.
TEST(DeviceRectArgument, ObjectOrArrayOfWholeNumbersInRange) {
  struct Case {
    const char* json;
    const char* error;  // null: accepted as 10, 20, 300, 200
  } cases[] = {
      {R"([10, 20, 300, 200])", nullptr},
      {R"({"x": 10, "y": 20, "width": 300, "height": 200, "scale": 1.5})", nullptr},
      {R"({"x": 10.0, "y": 20, "width": 300, "height": 200})", "invalid type: floating point `10.0`, expected i32"},
      {R"({"x": "10", "y": 20, "width": 300, "height": 200})", "invalid type: string \"10\", expected i32"},
      {R"({"x": 10, "y": 20, "width": -1, "height": 200})", "invalid value: integer `-1`, expected u32"},
      {R"({"x": 10, "y": 20, "width": 300})", "missing field `height`"},
      {R"([10, 20, 300])", "invalid length 3, expected 4 elements"},
      {R"([10, 20, 300, 200, 1])", "invalid length 5, expected 4 elements"},
      {R"({"x": 2147483648, "y": 20, "width": 300, "height": 200})", "invalid value: integer `2147483648`, expected i32"},
  };
  for (const auto& c : cases) {
    // The case JSON is wrapped under the key "rect", as a command's argument object would carry
    // it.
    const Json args = Json::object({{"rect", Json::parse(c.json)}});
    // The command name given to Args appears in the error prefix that the catch block checks.
    const Args reader("complete_area_capture", args);
    try {
      const DeviceRect r = reader.read("rect", read_device_rect);
      EXPECT_EQ(c.error, nullptr) << c.json;
      EXPECT_EQ(r.x, 10);
      EXPECT_EQ(r.y, 20);
      EXPECT_EQ(r.width, 300u);
      EXPECT_EQ(r.height, 200u);
    } catch (const CommandError& e) {
      // An ASSERT inside the loop returns from the whole test, so an unexpected rejection skips
      // the cases after it.
      ASSERT_NE(c.error, nullptr) << c.json << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), std::string("invalid args `rect` for command `complete_area_capture`: ") + c.error);
    }
  }
}

// Keys come out in a fixed order. Monitor geometry is written as integers, while window geometry
// is written as floats with a ".0". A float scale of 1.1 prints as 1.1 and not as its widened
// double digits.
TEST(SessionView, KeysInOrderAndNumberForms) {
  CaptureSession s;
  s.mode = CaptureMode::kWindow;
  // Monitor fields in order: id, x, y, width, height, scale factor, is-primary; the second member
  // is left empty.
  s.monitors.push_back({{7, -1920, 0, 1920, 1080, 1.5f, false}, {}});
  s.monitors.push_back({{8, 0, 0, 2560, 1440, 1.1f, true}, {}});
  s.windows.push_back({0x1c00005, "Editor \"main\"", 120, -8, 640, 480});
  EXPECT_EQ(capture_session_view(s).dump(),
            R"({"monitors":[{"id":7,"x":-1920,"y":0,"width":1920,"height":1080,"scaleFactor":1.5,"isPrimary":false},)"
            R"({"id":8,"x":0,"y":0,"width":2560,"height":1440,"scaleFactor":1.1,"isPrimary":true}],)"
            R"("windows":[{"id":29360133,"title":"Editor \"main\"","x":120.0,"y":-8.0,"width":640.0,"height":480.0}],)"
            R"("mode":"window"})");
  // json_float keeps the ".0" on a whole value, so the JSON consumer still sees a float.
  EXPECT_EQ(Json(json_float(1.0f)).dump(), "1.0");
}

// Monitor 11 is the primary, 64 × 48 at the origin; monitor 12 is 96 × 60 at x = -96.
struct SessionTest : CaptureFixture {
  SessionTest() {
    // A second monitor left of the primary, at 150 %.
    set_monitors({{11, 0, 0, 64, 48, 1.0f, true}, {12, -96, 0, 96, 60, 1.5f, false}});
  }
};

TEST_F(SessionTest, StartStoresEveryMonitorAndTheWindowsAndShowsTheOverlays) {
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    // Windows narrower or shorter than 40 pixels are dropped: 40 × 40 is kept, 39 is not. A window
    // with an empty title is kept.
    fake.screen.window_list = {{1, "wide enough", 0, 0, 40, 40}, {2, "too narrow", 0, 0, 39, 400},
                               {3, "too low", 0, 0, 400, 39}, {4, "", 10, 10, 300, 200}};
  }
  fake.shell.create_window({.label = "qao"});
  fake.shell.create_window({.label = "flash"});
  // The "qao" and flash windows exist before the start. Clearing the ops log means the checks
  // below see only what the start command did.
  fake.shell.clear_ops();
  EXPECT_EQ(ok("start_area_capture"), Json(nullptr));
  // The quick-access overlay and the flash are gone before the pixels are taken.
  EXPECT_FALSE(fake.shell.has_window("qao"));
  EXPECT_FALSE(fake.shell.has_window("flash"));
  // One overlay is made per monitor, labelled capture-<id>. Only the primary's overlay takes
  // focus.
  EXPECT_TRUE(has_op("create capture-11"));
  EXPECT_TRUE(has_op("create capture-12"));
  EXPECT_TRUE(has_op("focus capture-11"));
  EXPECT_FALSE(has_op("focus capture-12"));
  EXPECT_EQ(fake.shell.event_names(), std::vector<std::string>{"capture-reset"});

  const Json view = ok("get_capture_session");
  EXPECT_EQ(view["mode"], "area");
  ASSERT_EQ(view["monitors"].size(), 2u);
  EXPECT_EQ(view["monitors"][1].dump(),
            R"({"id":12,"x":-96,"y":0,"width":96,"height":60,"scaleFactor":1.5,"isPrimary":false})");
  std::vector<std::string> titles;
  for (const auto& w : view["windows"]) titles.push_back(w["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"wide enough", ""}));

  // The bitmap is raw RGBA at 4 bytes per pixel, so 96 × 60 × 4 = 23040 bytes.
  auto bitmap = call("get_capture_bitmap", {{"monitorId", 12}})->bytes_value();
  ASSERT_TRUE(bitmap.has_value());
  ASSERT_EQ(bitmap->size(), 96u * 60u * 4u);
  const auto p = test::monitor_pixel(12, 5, 7);
  // Pixels are in row-major order: (5, 7) starts at byte (7 × 96 + 5) × 4 = 2708.
  EXPECT_TRUE(std::equal(p.begin(), p.end(), bitmap->begin() + (7 * 96 + 5) * 4));
  EXPECT_EQ(error("get_capture_bitmap", {{"monitorId", 13}}), "monitor not found");
  // Reading does not consume the session.
  EXPECT_EQ(ok("get_capture_session")["mode"], "area");
}

// A second start while a session is open replaces it, and each start emits its own capture-reset.
TEST_F(SessionTest, ANewSessionReplacesAnOpenOne) {
  ok("start_area_capture");
  ok("start_ocr_capture");
  EXPECT_EQ(ok("get_capture_session")["mode"], "ocr");
  // The overlays of the first session are re-used.
  EXPECT_EQ(fake.shell.event_names(), (std::vector<std::string>{"capture-reset", "capture-reset"}));
}

TEST_F(SessionTest, FailuresNameTheStepAndStoreNothing) {
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.fail_capture = true;
  }
  // A capture failure wraps the fake's message in "failed to capture monitor: ".
  EXPECT_EQ(error("start_area_capture"), "failed to capture monitor: capture failed: fake display error");
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.fail_capture = false;
    fake.screen.fail_monitors = true;
  }
  EXPECT_EQ(error("start_area_capture"), "failed to enumerate monitors: fake display refused the monitor list");
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.fail_monitors = false;
    fake.screen.monitor_list.clear();
  }
  // An empty monitor list is its own error, distinct from a failure to enumerate.
  EXPECT_EQ(error("start_area_capture"), "no monitors found");
  EXPECT_EQ(error("get_capture_session"), "no active capture session");
  EXPECT_EQ(error("get_capture_bitmap", {{"monitorId", 11}}), "no active capture session");
  // No failed start emitted capture-reset.
  EXPECT_TRUE(fake.shell.event_names().empty());
}

// Cancel emits capture-cancelled and answers null whether or not a session exists.
TEST_F(SessionTest, CancelAlwaysHidesEmitsAndAnswersNull) {
  EXPECT_EQ(ok("cancel_capture"), Json(nullptr));
  EXPECT_EQ(fake.shell.event_names(), std::vector<std::string>{"capture-cancelled"});
  ok("start_area_capture");
  fake.shell.clear_events();
  EXPECT_EQ(ok("cancel_capture"), Json(nullptr));
  EXPECT_EQ(fake.shell.event_names(), std::vector<std::string>{"capture-cancelled"});
  EXPECT_FALSE(fake.shell.is_visible("capture-11"));
  EXPECT_FALSE(fake.shell.is_visible("capture-12"));
  EXPECT_EQ(error("get_capture_session"), "no active capture session");
}

TEST_F(SessionTest, APoisonedSlotIsReported) {
  // The guard is destroyed while the exception unwinds, and the slot is expected to report itself
  // poisoned from then on.
  try {
    auto slot = app.state().capture_session.lock();
    throw std::runtime_error("a task failed while holding the session");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error("start_area_capture"), "poisoned lock: another task failed inside");
  EXPECT_EQ(error("get_capture_session"), "poisoned lock: another task failed inside");
  // Cancelling goes on regardless.
  EXPECT_EQ(ok("cancel_capture"), Json(nullptr));
}

}  // namespace
}  // namespace morvane
