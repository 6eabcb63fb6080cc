#include "capture/handoff.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "app/windows/window_factory.hpp"
#include "base/png.hpp"
#include "capture/session.hpp"
#include "capture_fixture.hpp"

namespace morvane {
namespace {

struct HandoffTest : test::CaptureFixture {
  RgbaImage decode_url(const std::string& url) {
    EXPECT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    auto bytes = base64_decode(url.substr(22));
    EXPECT_TRUE(bytes.has_value());
    return decode_png(*bytes);
  }
};

TEST_F(HandoffTest, OcrCropWaitsForTheOcrWindowAndStays) {
  EXPECT_EQ(error("get_ocr_image"), "no OCR capture pending");
  EXPECT_EQ(error("complete_ocr_capture", {{"monitorId", 1}, {"rect", {0, 0, 5, 5}}}), "no active capture session");

  ok("start_ocr_capture");
  EXPECT_EQ(ok("get_capture_session")["mode"], "ocr");
  fake.shell.clear_ops();
  EXPECT_EQ(ok("complete_ocr_capture", {{"monitorId", 1}, {"rect", {{"x", 3}, {"y", 4}, {"width", 1}, {"height", 1}}}}),
            Json(nullptr));
  EXPECT_TRUE(has_op("hide to standby capture-1"));
  EXPECT_TRUE(has_op("create ocr"));
  const std::string first = ok("get_ocr_image");
  const RgbaImage one = decode_url(first);
  ASSERT_EQ(one.width, 1u);
  const auto p = test::monitor_pixel(1, 3, 4);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), one.pixels.begin()));
  EXPECT_EQ(ok("get_ocr_image"), first);  // reading does not consume it
  EXPECT_TRUE(rows().empty());            // nothing is saved
  EXPECT_TRUE(capture_files().empty());

  // A second OCR capture replaces the image and reloads the open window.
  ok("start_ocr_capture");
  fake.shell.clear_ops();
  ok("complete_ocr_capture", {{"monitorId", 1}, {"rect", {0, 0, 10, 8}}});
  EXPECT_EQ(decode_url(ok("get_ocr_image")).width, 10u);
  EXPECT_TRUE(has_op("eval ocr window.location.reload()"));
}

TEST_F(HandoffTest, OcrWithAForeignMonitorEndsTheSessionButKeepsTheOverlays) {
  ok("start_ocr_capture");
  fake.shell.clear_ops();
  EXPECT_EQ(error("complete_ocr_capture", {{"monitorId", 5}, {"rect", {0, 0, 5, 5}}}), "monitor not found in session");
  EXPECT_FALSE(has_op("hide capture-1") || has_op("hide to standby capture-1"));
  EXPECT_EQ(error("get_capture_session"), "no active capture session");
  EXPECT_EQ(error("get_ocr_image"), "no OCR capture pending");
}

// The kept OCR window hears when an OCR capture's overlays come up and when they go without a crop, once
// per change; a crop is its own event.
TEST_F(HandoffTest, TheKeptOcrWindowIsToldWhenAnOcrCaptureStartsAndEndsWithoutACrop) {
  preload_ocr_window(app);
  note_page_standby(app, "ocr");
  auto told = [&] {
    std::vector<std::string> out;
    for (const auto& e : fake.shell.events())
      if (e.target == "ocr") out.push_back(e.event + (e.payload.is_boolean() ? (e.payload.get<bool>() ? " open" : " ended") : ""));
    fake.shell.clear_events();
    return out;
  };
  using Told = std::vector<std::string>;

  ok("start_ocr_capture");
  EXPECT_EQ(told(), Told{"ocr-capture open"});
  ok("cancel_capture");
  EXPECT_EQ(told(), Told{"ocr-capture ended"});

  ok("start_ocr_capture");
  ok("start_ocr_capture");  // the same capture started again: nothing new
  EXPECT_EQ(told(), Told{"ocr-capture open"});
  ok("complete_ocr_capture", {{"monitorId", 1}, {"rect", {0, 0, 5, 5}}});
  EXPECT_EQ(told(), Told{"ocr-image"});
  ok("cancel_capture");  // nothing of OCR is open any more
  EXPECT_EQ(told(), Told{});

  // Another kind of capture, or a colour picked, ends an OCR capture without a crop too.
  ok("start_ocr_capture");
  ok("start_area_capture");
  EXPECT_EQ(told(), (Told{"ocr-capture open", "ocr-capture ended"}));
  ok("start_ocr_capture");
  ok("pick_color", {{"hex", "ff8800"}});
  EXPECT_EQ(told(), (Told{"ocr-capture open", "ocr-capture ended"}));
}

TEST_F(HandoffTest, PickColorEndsTheSessionWithoutAnEventAndOpensThePicker) {
  ok("start_area_capture");
  fake.shell.clear_events();
  fake.shell.clear_ops();
  EXPECT_EQ(ok("pick_color", {{"hex", "ff8800"}}), Json(nullptr));
  EXPECT_EQ(error("get_capture_session"), "no active capture session");
  EXPECT_TRUE(has_op("hide to standby capture-1"));
  auto picker = fake.shell.window("colorpicker");
  ASSERT_TRUE(picker.has_value());
  EXPECT_EQ(picker->spec.url, "colorpicker.html?hex=ff8800");
  EXPECT_TRUE(fake.shell.event_names().empty());
  // Again, with no session: the picker is replaced.
  fake.shell.clear_ops();
  EXPECT_EQ(ok("pick_color", {{"hex", "00ff00"}}), Json(nullptr));
  EXPECT_TRUE(has_op("close colorpicker"));
  EXPECT_EQ(fake.shell.window("colorpicker")->spec.url, "colorpicker.html?hex=00ff00");
}

}  // namespace
}  // namespace morvane
