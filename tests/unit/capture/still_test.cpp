/*
 * Exercises still captures: the corner radius from the scale, whether a selection fills its
 * monitor, the rounded-corner alpha mask, and which monitor a fullscreen shot takes. It then runs
 * the area, window, fullscreen, repeat-area and tray-window commands against two fake monitors.
 * Each saved record is read back from its path and decoded as PNG, so its pixels can be compared
 * with the fake screen. Completing an area stores a LastRegion, which capture_last_area later
 * reuses without overlays. When that region is missing or unusable, capture_last_area opens the
 * overlay session instead.
 */
#include "capture/still.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/png.hpp"
#include "capture/session.hpp"
#include "capture_fixture.hpp"
#include "stderr_capture.hpp"

namespace morvane {
namespace {

using test::CaptureFixture;

// The radius is 8 × scale, rounded half away from zero, with a floor of 1 and a ceiling at u32
// max. For example, 1.0625 × 8 = 8.5 rounds to 9, and 0.06 × 8 = 0.48 is lifted to 1. Zero,
// negative and NaN scales also give 1.
TEST(Corners, RadiusFollowsTheScale) {
  struct Case {
    float scale;
    std::uint32_t radius;
  } cases[] = {{1.0f, 8},  {1.25f, 10}, {1.5f, 12}, {2.0f, 16}, {1.0625f, 9},  // 8.5 rounds away from zero
               {0.0f, 1},  {0.06f, 1},  {-2.0f, 1}, {NAN, 1},   {1e10f, 0xFFFFFFFFu}};
  for (const auto& c : cases) EXPECT_EQ(corner_radius(c.scale), c.radius) << c.scale;
}

// A selection fills the monitor when width + 4 and height + 4 both reach the monitor size: 1916 +
// 4 = 1920 fills, 1915 + 4 = 1919 does not.
TEST(Corners, AFillingSelectionIsTheWholeMonitor) {
  struct Case {
    std::uint32_t w, h;
    bool fills;
  } cases[] = {{1916, 1076, true}, {1915, 1080, false}, {1920, 1075, false}, {1920, 1080, true},
               {0xFFFFFFFFu, 0xFFFFFFFFu, true}};  // in 64 bits: no wrap to a small number
  for (const auto& c : cases) EXPECT_EQ(fills_monitor({0, 0, c.w, c.h}, 1920, 1080), c.fills) << c.w << "x" << c.h;
}

RgbaImage opaque(std::uint32_t w, std::uint32_t h) {
  // The byte count is computed in size_t, so w × h × 4 cannot overflow 32 bits; every channel,
  // alpha included, is 255.
  return RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
}
std::uint8_t alpha(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  // Alpha is the fourth byte of each row-major RGBA pixel.
  return img.pixels[(std::size_t{y} * img.width + x) * 4 + 3];
}

TEST(Corners, GoldenAlphaInSinglePrecision) {
  // 10 × 6 with radius 8: the radius is cut to half the height, 3.
  RgbaImage small = opaque(10, 6);
  // The radius is capped at half the smaller side: min(10, 6) / 2 = 3.
  apply_rounded_corners(small, 8);
  const std::uint8_t corner[3][3] = {{0, 149, 242}, {149, 255, 255}, {242, 255, 255}};
  // The same 3 × 3 mask is checked at all four corners by mirroring the column, the row, or both.
  for (std::uint32_t j = 0; j < 3; ++j)
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(alpha(small, i, j), corner[j][i]) << i << "," << j;
      EXPECT_EQ(alpha(small, 9 - i, j), corner[j][i]);
      EXPECT_EQ(alpha(small, i, 5 - j), corner[j][i]);
      EXPECT_EQ(alpha(small, 9 - i, 5 - j), corner[j][i]);
    }
  // The first pixel past the 3-pixel corner is fully opaque again.
  EXPECT_EQ(alpha(small, 3, 0), 255);
  EXPECT_EQ(small.pixels[0], 255);  // colour is not touched

  // 1000 × 700 at 150 %: radius 12.
  RgbaImage big = opaque(1000, 700);
  apply_rounded_corners(big, corner_radius(1.5f));
  // On the top row, the first seven pixels are fully clear, and alpha then rises to 252 at column
  // 11.
  const std::uint8_t edge[12] = {0, 0, 0, 0, 0, 0, 0, 38, 122, 186, 230, 252};
  for (std::uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(alpha(big, i, 0), edge[i]) << i;
    EXPECT_EQ(alpha(big, 0, i), edge[i]) << i;
    EXPECT_EQ(alpha(big, 999 - i, 699), edge[i]) << i;
  }
  // The diagonal pixel (3, 3) gets 122, the same as column 8 of the edge row.
  EXPECT_EQ(alpha(big, 3, 3), 122);
  EXPECT_EQ(alpha(big, 12, 0), 255);
  EXPECT_EQ(alpha(big, 500, 350), 255);

  // Half-transparent pixels are scaled, not replaced.
  RgbaImage half = opaque(10, 6);
  // Every alpha byte is set to 100 while the colour bytes stay at 255.
  for (std::size_t i = 3; i < half.pixels.size(); i += 4) half.pixels[i] = 100;
  apply_rounded_corners(half, 3);
  EXPECT_EQ(alpha(half, 1, 0), 58);  // trunc(100 × 0.5869...)
}

// A cursor position picks the monitor that contains it, with the right and bottom edges excluded:
// x = 2559 is on monitor 2 and x = 2560 on monitor 3. With no cursor, or a cursor outside every
// monitor, the primary is used, else the first monitor; an empty list gives nullopt.
TEST(Fullscreen, MonitorUnderThePointerElsePrimaryElseFirst) {
  std::vector<MonitorShot> shots(3);
  shots[0].monitor = {1, -1920, 0, 1920, 1080, 1.0f, false};
  shots[1].monitor = {2, 0, 0, 2560, 1440, 1.0f, true};
  shots[2].monitor = {3, 2560, 0, 1920, 1080, 1.0f, false};
  using Cursor = std::optional<std::pair<std::int32_t, std::int32_t>>;
  EXPECT_EQ(fullscreen_shot_index(shots, Cursor{{-1, 5}}), 0u);
  EXPECT_EQ(fullscreen_shot_index(shots, Cursor{{2559, 1439}}), 1u);
  EXPECT_EQ(fullscreen_shot_index(shots, Cursor{{2560, 0}}), 2u);
  EXPECT_EQ(fullscreen_shot_index(shots, Cursor{{100, 1440}}), 1u);  // below every monitor: the primary
  EXPECT_EQ(fullscreen_shot_index(shots, std::nullopt), 1u);
  shots[1].monitor.is_primary = false;
  EXPECT_EQ(fullscreen_shot_index(shots, std::nullopt), 0u);
  EXPECT_EQ(fullscreen_shot_index({}, std::nullopt), std::nullopt);
}

struct StillTest : CaptureFixture {
  // Monitor 1 is the primary, 64 × 48 at the origin; monitor 2 is 80 × 60 at x = 64, at 150 %.
  StillTest() { set_monitors({{1, 0, 0, 64, 48, 1.0f, true}, {2, 64, 0, 80, 60, 1.5f, false}}); }

  RgbaImage saved_image(const Json& record) {
    std::ifstream in(record["path"].get<std::string>(), std::ios::binary);
    // Reads the whole saved file as bytes for the PNG decoder.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return decode_png(bytes);
  }
  void begin(CaptureMode mode) { ASSERT_NO_THROW(begin_capture_session(app, mode)); }
  std::optional<LastRegion> last_region() {
    // The region is copied out while the slot is locked, so the lock is released when this
    // returns.
    auto slot = app.state().last_region.lock();
    return *slot;
  }
  Json complete(std::uint32_t monitor, Json rect) {
    return ok("complete_area_capture", {{"monitorId", monitor}, {"rect", std::move(rect)}});
  }
};

TEST_F(StillTest, AreaSelectionSavesTheCropAndRemembersTheRegion) {
  begin(CaptureMode::kArea);
  fake.shell.clear_ops();
  fake.shell.clear_events();
  // On monitor 2, {-10, 5, 30, 20} reaches x = 20, so columns 0 to 19 are kept and the width is
  // 20.
  const Json record = complete(2, {-10, 5, 30, 20});  // hangs off the monitor's left edge
  EXPECT_EQ(record["kind"], "area");
  EXPECT_EQ(record["width"], 20);
  EXPECT_EQ(record["height"], 20);
  const RgbaImage img = saved_image(record);
  ASSERT_EQ(img.width, 20u);
  // Only the monitor's own pixels: the crop starts at its column 0.
  const auto p = test::monitor_pixel(2, 0, 5);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), img.pixels.begin()));
  // After saving, the overlays are hidden to standby rather than destroyed.
  EXPECT_TRUE(has_op("hide to standby capture-1"));
  EXPECT_TRUE(has_op("hide to standby capture-2"));
  EXPECT_EQ(fake.shell.event_names(), (std::vector<std::string>{"capture-complete", "history-changed"}));
  auto region = last_region();
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->monitor_id, 2u);
  EXPECT_EQ(region->rect.x, -10);  // as sent, not clamped
  EXPECT_EQ(region->rect.width, 30u);
  // A completed capture ends the session.
  EXPECT_EQ(error("get_capture_session"), "no active capture session");

  // The repeat saves the same rectangle with no overlay.
  fake.shell.clear_ops();
  ASSERT_NO_THROW(capture_last_area(app));
  // The repeat neither shows nor creates an overlay, and it adds a second area row to the history.
  EXPECT_FALSE(has_op("show capture-1") || has_op("create capture-1"));
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[0].capture_type, "area");
  EXPECT_EQ(rows()[0].width, 20u);
}

// Corners are cut only when the fake reports rounded windows, the format is exactly "png"
// (case-sensitive), and the selection does not fill the monitor. With width 76, 76 + 4 = 80 and 56
// + 4 = 60 both reach 80 × 60, so the selection fills.
TEST_F(StillTest, WindowSelectionGetsCornersOnlyWhereWindowsHaveThem) {
  struct Case {
    const char* name;
    bool rounded_windows;
    const char* format;
    std::uint32_t width;
    bool cut;
  } cases[] = {
      {"rounded, png", true, "png", 40, true},         {"square windows", false, "png", 40, false},
      {"format spelt PNG", true, "PNG", 40, false},    {"jpeg", true, "jpeg", 40, false},
      {"fills the monitor", true, "png", 76, false},  // 76 + 4 >= 80
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> l(fake.screen.mutex);
      fake.screen.corners_rounded = c.rounded_windows;
    }
    // Each case rewrites the default format before starting a fresh window session.
    settings(std::string(R"({"defaultFormat": ")") + c.format + "\"}");
    begin(CaptureMode::kWindow);
    const Json record = complete(2, {0, 0, c.width, 56});
    EXPECT_EQ(record["kind"], "window");
    // Only the jpeg output is not read back, because saved_image decodes PNG.
    if (std::string(c.format) != "jpeg") {
      const RgbaImage img = saved_image(record);
      // At 150 % the radius is 12, so columns 0 and 11 match the first and last values of the edge
      // row in the golden test.
      EXPECT_EQ(alpha(img, 0, 0), c.cut ? 0 : 255);  // radius 12 at 150 %
      EXPECT_EQ(alpha(img, 11, 0), c.cut ? 252 : 255);
    }
  }
  // Window captures leave no region to repeat.
  EXPECT_FALSE(last_region().has_value());
}

TEST_F(StillTest, AnUnknownMonitorEndsTheSessionAndKeepsTheOverlays) {
  begin(CaptureMode::kArea);
  fake.shell.clear_ops();
  // An unknown monitor is rejected without hiding any overlay, but the session is still consumed,
  // as the next call shows.
  EXPECT_EQ(error("complete_area_capture", {{"monitorId", 9}, {"rect", {0, 0, 5, 5}}}), "monitor not found in session");
  EXPECT_FALSE(has_op("hide capture-1") || has_op("hide to standby capture-1"));
  EXPECT_EQ(error("complete_area_capture", {{"monitorId", 1}, {"rect", {0, 0, 5, 5}}}), "no active capture session");
  // A fractional width is refused while the arguments are read, with u32 as the expected type.
  EXPECT_EQ(error("complete_area_capture", {{"monitorId", 1}, {"rect", {0, 0, 5.5, 5}}}),
            "invalid args `rect` for command `complete_area_capture`: invalid type: floating point `5.5`, expected u32");
  EXPECT_TRUE(rows().empty());
}

TEST_F(StillTest, FullscreenSavesTheMonitorUnderThePointerThenFlashes) {
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    // x = 100 lies on monitor 2, which covers x = 64 to 143.
    fake.screen.cursor = {100, 10};
  }
  fake.shell.create_window({.label = "qao"});
  const Json record = ok("start_fullscreen_capture");
  EXPECT_EQ(record["kind"], "fullscreen");
  EXPECT_EQ(record["width"], 80);
  EXPECT_EQ(record["height"], 60);
  EXPECT_TRUE(saved_image(record).pixels == fake.screen.pixels[2].pixels);
  // The flash window takes the captured monitor's position and size, and no overlay is made for a
  // fullscreen shot.
  auto flash = fake.shell.window("flash");
  ASSERT_TRUE(flash.has_value());
  EXPECT_EQ(flash->position.x, 64);
  EXPECT_EQ(flash->size.width, 80u);
  EXPECT_FALSE(has_op("create capture-1"));
  // Without a pointer position: the primary monitor.
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.no_cursor = true;
  }
  EXPECT_EQ(ok("start_fullscreen_capture")["width"], 64);
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.monitor_list.clear();
  }
  // An empty monitor list gives "no monitor found", in the singular here.
  EXPECT_EQ(error("start_fullscreen_capture"), "no monitor found");
}

TEST_F(StillTest, RepeatFallsBackToTheOverlaysWhenTheRegionIsUnusable) {
  // No region yet.
  ASSERT_NO_THROW(capture_last_area(app));
  EXPECT_TRUE(has_op("create capture-1"));
  EXPECT_EQ(ok("get_capture_session")["mode"], "area");
  ok("cancel_capture");
  struct Case {
    const char* name;
    LastRegion region;
  } cases[] = {
      {"x beyond the width", {{80, 0, 10, 10}, 2}},
      {"y beyond the height", {{0, 60, 10, 10}, 2}},
      {"monitor gone", {{0, 0, 10, 10}, 77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto slot = app.state().last_region.lock();
      *slot = c.region;
    }
    fake.shell.clear_ops();
    ASSERT_NO_THROW(capture_last_area(app));
    // The overlays made by the first fallback are shown again rather than created anew.
    EXPECT_TRUE(has_op("show capture-1"));
    EXPECT_EQ(ok("get_capture_session")["mode"], "area");
    ok("cancel_capture");
  }
  EXPECT_TRUE(rows().empty());
}

TEST_F(StillTest, WindowCaptureFromTheTrayLogsItsFailure) {
  capture_window_from_tray(app);
  EXPECT_EQ(ok("get_capture_session")["mode"], "window");
  ok("cancel_capture");
  {
    std::lock_guard<std::mutex> l(fake.screen.mutex);
    fake.screen.fail_capture = true;
  }
  test::StderrCapture err;
  // The tray path does not return the error; it writes the error to stderr with a "[capture]"
  // prefix.
  capture_window_from_tray(app);
  EXPECT_TRUE(err.contains("[capture] window capture failed: failed to capture monitor: capture failed: fake display error\n"))
      << err.text();
}

}  // namespace
}  // namespace morvane
