/*
 * Tests the placement arithmetic in the geom namespace: saturating conversions, scale handling,
 * window boxes for a fixed-size corner window, the colour picker, pinned windows, the recording
 * border and recording controls, plus percent-encoding of query strings. Each test walks a table
 * of inputs and expected outputs, wrapping each check in SCOPED_TRACE so that a failure names its
 * case. Boxes and rects are compared as strings built by the str helpers, so a mismatch prints all
 * four numbers at once. No test shares state with another, so they can run in any order.
 */
#include "app/windows/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/percent_encode.hpp"

namespace morvane {
namespace {

using geom::PhysicalBox;

// Limits used as inputs and expectations in the saturation and overflow cases below.
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Formats as "x,y WxH", the same shape as the expected strings in the placement tables.
std::string str(const PhysicalBox& b) {
  return std::to_string(b.position.x) + "," + std::to_string(b.position.y) + " " + std::to_string(b.size.width) +
         "x" + std::to_string(b.size.height);
}
// Formats as "left,top,right,bottom"; expected rects go through the same helper so both sides of a
// comparison print alike.
std::string str(const PhysicalRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(Saturation, ConvertsOutOfRangeAndNanToTheLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct I32Case { double in; std::int32_t out; };
  // Doubles truncate toward zero (3.9 gives 3, -3.9 gives -3, -0.5 gives 0), NaN becomes 0, and
  // anything past either end clamps to it.
  for (const auto& c : {I32Case{nan, 0}, {inf, kI32Max}, {-inf, kI32Min}, {1e20, kI32Max}, {-1e20, kI32Min},
                        {2147483647.0, kI32Max}, {-2147483648.0, kI32Min}, {3.9, 3}, {-3.9, -3}, {-0.5, 0}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(geom::sat_i32(c.in), c.out);
  }
  struct U32Case { double in; std::uint32_t out; };
  // For unsigned output every negative input, including -infinity, gives 0, and 5e9 clamps to the
  // 32-bit maximum.
  for (const auto& c : {U32Case{nan, 0}, {inf, kU32Max}, {-inf, 0}, {-1, 0}, {5e9, kU32Max}, {4294967295.0, kU32Max},
                        {427.5, 427}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(geom::sat_u32(c.in), c.out);
  }
  // The 64-bit integer overloads clamp the same way: 2^40 is too large for either type.
  EXPECT_EQ(geom::sat_i32(std::int64_t{1} << 40), kI32Max);
  EXPECT_EQ(geom::sat_i32(-(std::int64_t{1} << 40)), kI32Min);
  EXPECT_EQ(geom::sat_u32(std::int64_t{-7}), 0u);
  EXPECT_EQ(geom::sat_u32(std::int64_t{1} << 40), kU32Max);
}

TEST(Scale, ZeroNegativeAndNanCountAsOne) {
  EXPECT_EQ(geom::effective_scale(1.5), 1.5);
  EXPECT_EQ(geom::effective_scale(0), 1.0);
  EXPECT_EQ(geom::effective_scale(-2), 1.0);
  EXPECT_EQ(geom::effective_scale(std::numeric_limits<double>::quiet_NaN()), 1.0);
  // to_logical divides the physical box by the scale: -1920 / 1.5 = -1280 and 1080 / 1.5 = 720.
  const auto l = geom::to_logical({{-1920, 0}, {1920, 1080}}, 1.5);
  EXPECT_EQ(l.x, -1280);
  EXPECT_EQ(l.y, 0);
  EXPECT_EQ(l.width, 1280);
  EXPECT_EQ(l.height, 720);
  // With scale 0 treated as 1, the width of 30 passes through unchanged.
  EXPECT_EQ(geom::to_logical({{10, 20}, {30, 40}}, 0).width, 30);
}

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByteInUpperCaseHex) {
  struct Case { std::string in, out; };
  // Only A-Z, a-z, 0-9 and "-._~" stay literal. A UTF-8 character is encoded byte by byte, and the
  // NUL case is built with an explicit length because a plain literal would end at that byte.
  for (const auto& c : {Case{"#ff0000", "%23ff0000"},
                        {"a b\\\xC3\xA9~", "a%20b%5C%C3%A9~"},
                        {"AZaz09-._~", "AZaz09-._~"},
                        {"/home/u/Pictures/Morvane/Screenshot 1.png", "%2Fhome%2Fu%2FPictures%2FMorvane%2FScreenshot%201.png"},
                        {"it's \"x\"+&=?%", "it%27s%20%22x%22%2B%26%3D%3F%25"},
                        {std::string("\x00\xFF", 2), "%00%FF"},
                        {"", ""}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode_query(c.in), c.out);
  }
}

// Expected boxes follow from a base 320 x 296 window and a 12 px margin, both multiplied by the
// scale. For bottom-right at scale 1: x = 1920 - 12 - 320 = 1588, y = 1080 - 12 - 296 = 772.
TEST(QaoPlacement, CornerFromThePositionTextsBeginningAndEnd) {
  const MonitorDesc hd{1, 0, 0, 1920, 1080, 1.0f, true};
  struct Case { const char* position; MonitorDesc monitor; const char* box; };
  // A position starting with "top" puts the window at the top and one ending with "left" puts it
  // at the left; every other text falls back to bottom and right. Scale 0 acts as 1.
  const Case cases[] = {
      {"top-left", {1, 0, 0, 2560, 1440, 2.0f, true}, "24,24 640x592"},
      {"bottom-right", hd, "1588,772 320x296"},
      {"top-right", hd, "1588,12 320x296"},
      {"bottom-left", hd, "12,772 320x296"},
      {"top-middle", hd, "1588,12 320x296"},  // begins with "top", does not end with "left"
      {"middle-left", hd, "12,772 320x296"},
      {"middle", hd, "1588,772 320x296"},
      {"", hd, "1588,772 320x296"},
      {"TOP-LEFT", hd, "1588,772 320x296"},  // the test is case-sensitive
      {"top-left", {1, 0, 0, 1920, 1080, 0.0f, true}, "12,12 320x296"},
      {"top-left", {1, -1920, -300, 1920, 1080, 1.5f, true}, "-1902,-282 480x444"},
      {"bottom-right", {1, -1920, -300, 1920, 1080, 1.5f, true}, "-498,318 480x444"},
      // 1.25: margin 15, 400 x 370; 1.1: margin 13.2 -> 13, height 325.6 -> 326
      {"bottom-right", {1, 0, 0, 1920, 1080, 1.25f, true}, "1505,695 400x370"},
      {"top-left", {1, 0, 0, 1920, 1080, 1.1f, true}, "13,13 352x326"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " scale " + std::to_string(c.monitor.scale_factor));
    EXPECT_EQ(str(geom::qao_box(c.position, c.monitor)), c.box);
  }
}

// The window is 280 x 250 and sits 18 px right of and below the cursor at scale 1. These grow to
// 27 px and 420 x 375 at scale 1.5.
TEST(ColorPickerPlacement, FlipsLeftPushesUpAndStaysOnTheMonitor) {
  const MonitorDesc hd{1, 0, 0, 1920, 1080, 1.0f, true};
  const MonitorDesc left_hidpi{2, -1920, 0, 1920, 1080, 1.5f, false};
  const MonitorDesc tiny{3, 0, 0, 200, 100, 1.0f, false};
  struct Case { std::int32_t cx, cy; MonitorDesc monitor; const char* box; };
  // Flip case: 1900 + 18 + 280 passes 1920, so x = 1900 - 18 - 280 = 1602. At 1623 the right edge
  // would reach 1921, so it flips to 1325, and y = 813 + 18 + 250 passes 1080, so it is pushed up
  // to 830.
  const Case cases[] = {
      {1900, 500, hd, "1602,518 280x250"},   // flipped to the left of the cursor
      {100, 1000, hd, "118,830 280x250"},    // pushed up to the bottom edge, not flipped above
      {500, 300, hd, "518,318 280x250"},
      {1622, 812, hd, "1640,830 280x250"},   // exactly fits: right edge 1920, bottom edge 1080
      {1623, 813, hd, "1325,830 280x250"},
      {-100, 100, left_hidpi, "-547,127 420x375"},  // gap 27, 420 x 375, flipped at the monitor's right edge
      {-1900, 1000, left_hidpi, "-1873,705 420x375"},
      {50, 50, tiny, "0,0 280x250"},  // the monitor is smaller than the window: its top-left corner
      {5000, 5000, hd, "1640,830 280x250"},  // a cursor off the monitor is kept inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy));
    EXPECT_EQ(str(geom::color_picker_box(c.cx, c.cy, c.monitor)), c.box);
  }
}

// Monitor bounds are half-open. Monitor 7 spans y -200 to 879, so 879 hits it and 880 misses.
TEST(MonitorContaining, RightAndBottomEdgesAreOutsideAndListOrderWins) {
  const std::vector<MonitorDesc> list = {{7, -1920, -200, 1920, 1080, 1.5f, false},
                                         {3, 0, 0, 1920, 1080, 1.0f, true},
                                         {9, 0, 0, 800, 600, 1.0f, false}};  // overlaps 3
  struct Case { std::int32_t x, y; std::optional<std::uint32_t> id; };
  // Monitor 9 lies inside monitor 3, yet (100,100) returns 3 because it comes first in the list.
  for (const auto& c : {Case{-1920, -200, 7}, {-1, 879, 7}, {-1, 880, std::nullopt}, {0, 0, 3}, {100, 100, 3},
                        {1919, 1079, 3}, {1920, 0, std::nullopt}, {0, 1080, std::nullopt}, {-1921, 0, std::nullopt}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    auto m = geom::monitor_containing(list, c.x, c.y);
    EXPECT_EQ(m ? std::optional<std::uint32_t>(m->id) : std::nullopt, c.id);
  }
}

// The offset is 120 + 32 * ((n - 1) % 6), so pin 7 and pin 13 both land back at 120.
TEST(PinPlacement, CascadeRepeatsEverySixPins) {
  const double expected[] = {120, 152, 184, 216, 248, 280, 120, 152};
  for (std::uint64_t n = 1; n <= 8; ++n) EXPECT_EQ(geom::pin_cascade_offset(n), expected[n - 1]) << n;
  EXPECT_EQ(geom::pin_cascade_offset(13), 120);
}

// The size is first divided by the scale (0 acts as 1), then fitted into 760 x 460 keeping the
// ratio. A minimum of 160 x 100 is then applied to each side on its own, so 300 x 2000 becomes 160
// x 460.
TEST(PinPlacement, SizeFitsSevenSixtyByFourSixtyWithMinimums) {
  struct Case { std::uint32_t w, h; double scale, width, height; };
  // Fit example: 1920 x 1080 is limited by width, giving 760 x 760 * 1080 / 1920 = 427.5.
  for (const auto& c : {Case{1920, 1080, 1, 760, 427.5}, {50, 20, 1, 160, 100}, {0, 0, 1, 160, 100}, {0, 300, 1, 160, 300},
                        {500, 0, 1, 500, 100}, {760, 460, 1, 760, 460}, {4000, 100, 1, 760, 100}, {300, 2000, 1, 160, 460},
                        {200, 150, 1, 200, 150},
                        // Device pixels: at scale 2 or 1.5 a small capture is its size over the scale.
                        {600, 402, 2, 300, 201}, {600, 402, 1.5, 400, 268}, {1520, 920, 2, 760, 460},
                        {3840, 2160, 2, 760, 427.5}, {200, 100, 2, 160, 100}, {600, 402, 0, 600, 402}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale));
    const auto s = geom::pin_size(c.w, c.h, c.scale);
    EXPECT_DOUBLE_EQ(s.width, c.width);
    EXPECT_DOUBLE_EQ(s.height, c.height);
  }
}

// The aspect is width over height as a float; a zero side yields no value.
TEST(PinPlacement, AspectIsAFloatAndAbsentWhenZeroOrInfinite) {
  EXPECT_EQ(geom::pin_aspect(1920, 1080), 1920.0f / 1080.0f);
  EXPECT_EQ(geom::pin_aspect(50, 20), 2.5f);
  EXPECT_FALSE(geom::pin_aspect(0, 10));
  EXPECT_FALSE(geom::pin_aspect(10, 0));
  EXPECT_FALSE(geom::pin_aspect(0, 0));
}

// Only width has a floor (120 px); height always follows from width and aspect. So a 40 px bottom
// drag at aspect 2 needs width 80, which rises to 120 and gives height 60.
TEST(PinResize, KeepsTheRatioTheMinimumsAndTheOppositeEdges) {
  const float wide = *geom::pin_aspect(1920, 1080);
  struct Case { const char* what; ResizeEdge edge; PhysicalRect proposed; float a; PhysicalRect out; };
  // The edge that was not dragged stays fixed. A left drag to width 50 at aspect 2 rises to 120,
  // so left = 500 - 120 = 380 and height 60. The corner cases grow from the rule that picks the
  // larger result.
  const Case cases[] = {
      {"right edge below the width minimum", ResizeEdge::kRight, {0, 0, 100, 40}, 2.5f, {0, 0, 120, 48}},
      {"bottom edge below the height minimum", ResizeEdge::kBottom, {0, 0, 200, 40}, 2.0f, {0, 0, 120, 60}},
      // 1000 / 1.7777778f is 562.5 in 32-bit floats (562.4999.. in doubles, which would round to 562)
      {"16:9 right edge in f32", ResizeEdge::kRight, {0, 0, 1000, 500}, wide, {0, 0, 1000, 563}},
      {"left edge keeps the right edge", ResizeEdge::kLeft, {90, 50, 500, 300}, 2.0f, {90, 50, 500, 255}},
      {"left edge at the width minimum", ResizeEdge::kLeft, {450, 0, 500, 100}, 2.0f, {380, 0, 500, 60}},
      {"top edge keeps the bottom edge", ResizeEdge::kTop, {10, 100, 500, 400}, 2.0f, {10, 100, 610, 400}},
      {"top-left corner, width leads", ResizeEdge::kTopLeft, {0, 0, 400, 100}, 2.0f, {0, -100, 400, 100}},
      {"bottom-right corner, height leads", ResizeEdge::kBottomRight, {0, 0, 100, 300}, 2.0f, {0, 0, 600, 300}},
      {"top-right corner", ResizeEdge::kTopRight, {10, 20, 310, 420}, 1.0f, {10, 20, 410, 420}},
      {"bottom-left corner", ResizeEdge::kBottomLeft, {10, 20, 310, 120}, 1.0f, {10, 20, 310, 320}},
      {"tall image: 120 wide needs 120000 high", ResizeEdge::kBottom, {0, 0, 100, 100}, 0.001f, {0, 0, 120, 120000}},
      {"extreme rectangle saturates", ResizeEdge::kRight, {kI32Min, 0, kI32Max, 10}, 1.0f, {kI32Min, 0, -1, kI32Max}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(str(geom::pin_resize_rect(c.edge, c.proposed, c.a)), str(c.out));
  }
}

// Checks the corner rule against the two single-edge results instead of fixed numbers, for wide,
// tall and square proposals.
TEST(PinResize, ACornerPicksTheLargerWindow) {
  // Both candidates keep the ratio; the corner rule takes the one with the larger area.
  for (const PhysicalRect proposed : {PhysicalRect{0, 0, 500, 100}, PhysicalRect{0, 0, 150, 600}, PhysicalRect{0, 0, 300, 300}}) {
    SCOPED_TRACE(str(proposed));
    const PhysicalRect got = geom::pin_resize_rect(ResizeEdge::kBottomRight, proposed, 1.5f);
    const PhysicalRect by_width = geom::pin_resize_rect(ResizeEdge::kRight, proposed, 1.5f);
    const PhysicalRect by_height = geom::pin_resize_rect(ResizeEdge::kBottom, proposed, 1.5f);
    // Area is computed in 64 bits so that the product of two 32-bit sides cannot overflow.
    auto area = [](const PhysicalRect& r) { return std::int64_t{r.right - r.left} * (r.bottom - r.top); };
    EXPECT_EQ(area(got), std::max(area(by_width), area(by_height)));
  }
}

// The border is the region offset from the monitor origin, unscaled, grown by 3 px on every side.
// For example -1920 + 10 - 3 = -1913, and width 100 + 6 = 106.
TEST(RecordingBorder, ThreePixelsOutsideTheRegionWithNegativeOffsetsAsZero) {
  struct Case { MonitorArea monitor; DeviceRect region; const char* box; };
  // The last case checks saturation: the x below the 32-bit minimum clamps to it, and a width past
  // the unsigned maximum clamps to that maximum.
  for (const auto& c : {Case{{0, 0, 1920, 1080, 1.0f}, {100, 200, 640, 480}, "97,197 646x486"},
                        {{-1920, 0, 1920, 1080, 1.5f}, {10, 20, 100, 50}, "-1913,17 106x56"},
                        {{0, 0, 1920, 1080, 1.0f}, {-5, -9, 100, 50}, "-3,-3 106x56"},
                        {{kI32Min, 0, 10, 10, 1.0f}, {0, 0, kU32Max, 10}, "-2147483648,-3 4294967295x16"}}) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(str(geom::border_box(c.monitor, c.region)), c.box);
  }
}

// Base sizes are GIF 260 x 52, video 340 x 56 and scroll 320 x 150, multiplied by the scale and
// truncated; 0 and negative scales act as 1.
TEST(RecordingControls, SizeByKindTruncatedTowardZero) {
  struct Case { PairKind kind; float scale; std::uint32_t w, h; };
  // 1.15f is slightly below 1.15, so 260 * 1.15f is just under 299 and truncates to 298, while 52
  // * 1.15f = 59.8 gives 59.
  for (const auto& c : {Case{PairKind::kGif, 1.0f, 260, 52}, {PairKind::kVideo, 1.0f, 340, 56},
                        {PairKind::kScroll, 1.0f, 320, 150}, {PairKind::kGif, 1.5f, 390, 78},
                        {PairKind::kVideo, 1.5f, 510, 84}, {PairKind::kScroll, 1.5f, 480, 225},
                        {PairKind::kGif, 0.0f, 260, 52}, {PairKind::kGif, -1.0f, 260, 52},
                        {PairKind::kGif, 1.1f, 286, 57}, {PairKind::kGif, 1.15f, 298, 59}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " at " + std::to_string(c.scale));
    const auto s = geom::controls_size(c.kind, c.scale);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
  }
}

// The controls are centred under the region, 13 px below it: x = 800 + 160 - 130 = 830, y = 400 +
// 200 + 13 = 613. If they do not fit below they go 13 px above, and with no room either way they
// go to the monitor top.
TEST(RecordingControls, GifAndVideoGoBelowElseAboveAndStayInsideHorizontally) {
  const MonitorArea hd{0, 0, 1920, 1080, 1.0f};
  const PhysicalSize gif{260, 52};
  struct Case { const char* what; MonitorArea monitor; DeviceRect region; PhysicalSize controls; std::int32_t x, y; };
  // Horizontal clamping keeps the controls on the monitor. When the monitor is narrower or shorter
  // than the controls, its left or top edge wins. Negative region offsets count as 0.
  const Case cases[] = {
      {"centred 13 px below", hd, {800, 400, 320, 200}, gif, 830, 613},
      {"exactly fits below", hd, {800, 400, 320, 615}, gif, 830, 1028},
      {"region at the bottom: 13 px above", hd, {800, 900, 320, 180}, gif, 830, 835},
      {"full height: at the monitor's top over the region", hd, {800, 0, 320, 1080}, gif, 830, 0},
      {"near the left edge: clamped to it", hd, {0, 400, 100, 100}, gif, 0, 513},
      {"near the right edge: clamped to it", hd, {1850, 400, 70, 100}, gif, 1660, 513},
      {"odd sizes: halves truncate", hd, {801, 400, 321, 200}, {261, 52}, 831, 613},
      {"negative region offsets are 0", hd, {-50, -50, 400, 200}, gif, 70, 213},
      {"monitor at a negative origin, scale 1.5", {-1920, -200, 1920, 1080, 1.5f}, {0, 0, 300, 200}, {390, 78}, -1920, 13},
      {"monitor narrower than the controls: its left edge", {100, 0, 200, 1080}, {0, 0, 200, 100}, gif, 100, 113},
      {"monitor lower than the controls", {0, 500, 1920, 40}, {0, 0, 100, 40}, gif, 0, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = geom::recorder_controls_position(c.monitor, c.region, c.controls);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

// With no room above or below, the right then left side of the region is tried, centred
// vertically. Next comes the bottom centre of another monitor large enough, and only then the
// region itself, flagged with over_region.
TEST(RecordingControls, GifAndVideoStayOffTheRegionWhereAnyMonitorHasRoom) {
  const MonitorArea hd{0, 0, 1920, 1080, 1.0f};
  const MonitorArea right{1920, 0, 1280, 1024, 1.0f};
  const MonitorArea tiny{1920, 0, 200, 40, 1.0f};
  const PhysicalSize video{340, 56};
  struct Case {
    const char* what;
    std::vector<MonitorArea> others;
    DeviceRect region;
    std::int32_t x, y;
    bool over;
  };
  // Second-monitor case: x = 1920 + (1280 - 340) / 2 = 2390 and y = 1024 - 56 - 13 = 955. The 200
  // x 40 monitor cannot hold 340 x 56, so the controls sit over the region.
  const Case cases[] = {
      {"room below: the usual place", {}, {800, 400, 320, 200}, 790, 613, false},
      {"room above only: the usual place", {}, {800, 900, 320, 180}, 790, 831, false},
      {"full height: 13 px right of it, centred", {}, {800, 0, 320, 1080}, 1133, 512, false},
      {"full height at the right edge: 13 px left of it", {}, {1500, 0, 420, 1080}, 1147, 512, false},
      {"full screen with a second monitor: its bottom centre", {right}, {0, 0, 1920, 1080}, 2390, 955, false},
      {"full screen, the other monitor too small: over the region", {tiny}, {0, 0, 1920, 1080}, 790, 0, true},
      {"full screen alone: over the region", {}, {0, 0, 1920, 1080}, 790, 0, true},
      {"nearly full screen, 20 px left at the bottom: over it", {}, {0, 0, 1920, 1060}, 790, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = geom::recorder_controls_placement(hd, c.others, c.region, video);
    EXPECT_EQ(p.position.x, c.x);
    EXPECT_EQ(p.position.y, c.y);
    EXPECT_EQ(p.over_region, c.over);
  }
}

// Order of tries: below, above, right, left, each 13 px from the region. Failing all four, the
// controls sit centred 10 px above the monitor bottom and the region is cut to end 13 px above
// them.
TEST(RecordingControls, ScrollTriesBelowAboveRightLeftThenCutsTheRegion) {
  const MonitorArea hd{0, 0, 1920, 1080, 1.0f};
  const PhysicalSize scroll{320, 150};
  struct Case { const char* what; MonitorArea monitor; DeviceRect region; PhysicalSize controls; std::int32_t x, y; std::uint32_t height; };
  // Whole monitor case: y = 1080 - 150 - 10 = 920 and the region height becomes 920 - 13 = 907. On
  // a 200 px monitor the cut would give 27, so it stops at 50; a region already 40 high keeps 40.
  const Case cases[] = {
      {"below", hd, {100, 100, 800, 400}, scroll, 340, 513, 400},
      {"above", hd, {100, 800, 800, 280}, scroll, 340, 637, 280},
      {"right", hd, {100, 0, 800, 1080}, scroll, 913, 465, 1080},
      {"left", hd, {1000, 0, 920, 1080}, scroll, 667, 465, 1080},
      {"whole monitor: over it, region cut to 907", hd, {0, 0, 1920, 1080}, scroll, 800, 920, 907},
      {"nearly whole monitor: cut", hd, {0, 0, 1920, 1000}, scroll, 800, 920, 907},
      {"cut stops at 50", {0, 0, 400, 200}, {0, 0, 400, 200}, scroll, 40, 40, 50},
      {"never made taller", {0, 0, 400, 200}, {0, 150, 400, 40}, scroll, 40, 40, 40},
      {"negative origin at scale 1.5", {-1920, 0, 1920, 1080, 1.5f}, {0, 0, 1920, 1080}, {480, 225}, -1200, 845, 832},
      {"monitor smaller than the controls", {0, 0, 300, 100}, {0, 0, 300, 100}, scroll, 0, 0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = geom::scroll_controls_placement(c.monitor, c.region, c.controls);
    EXPECT_EQ(p.controls.x, c.x);
    EXPECT_EQ(p.controls.y, c.y);
    EXPECT_EQ(p.region.height, c.height);
    // Only the region height may change; its position and width must come back untouched.
    EXPECT_EQ(p.region.x, c.region.x);
    EXPECT_EQ(p.region.y, c.region.y);
    EXPECT_EQ(p.region.width, c.region.width);
  }
}

}  // namespace
}  // namespace morvane
