// The pointer blend and its shared cache.
#include "record/cursor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_cursor.hpp"

namespace morvane {
namespace {

// Builds a w×h image in which every pixel is (value, value, value, alpha), four bytes per pixel in
// row order, appended one pixel at a time to an empty pixel vector.
RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t value, std::uint8_t alpha = 255) {
  RgbaImage img{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {value, value, value, alpha});
  return img;
}

// Points at the first of pixel (x, y)'s four bytes, with y widened so the index is computed in
// size_t; for example, (3, 2) in an 8-wide image starts at byte (2 × 8 + 3) × 4 = 76.
const std::uint8_t* at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

// One-pixel rendering with these values on black and on white (same on every channel).
CursorRendering one_pixel(std::uint8_t on_black, std::uint8_t on_white) {
  return CursorRendering{1, 1, 0, 0, {on_black, on_black, on_black, 0}, {on_white, on_white, on_white, 0}};
}

// The expected values follow on_black + floor(under × (on_white − on_black) / 255): transparent
// gives 0 + 200 × 255 / 255 = 200, opaque gives 90 + 0, and the last row gives 200 + floor(255 ×
// 50 / 255) = 250; where on_white is below on_black the result is on_black, whatever lies below.
TEST(BlendCursor, OnePixelRules) {
  struct Case {
    const char* what;
    std::uint8_t on_black, on_white, under, expected;
  } cases[] = {
      {"half opacity: 60 + floor(200 * 127 / 255)", 60, 187, 200, 159},
      {"fully transparent keeps the frame", 0, 255, 200, 200},
      {"opaque paints its colour", 90, 90, 200, 90},
      {"inverting part is its colour on black, whatever lies below", 255, 0, 17, 255},
      {"inverting part over white", 255, 0, 255, 255},
      {"sum saturates at 255", 200, 250, 255, 250},
  };
  for (const Case& c : cases) {
    // The frame's alpha of 77 differs from the renderings' fourth byte of 0, so a blend that wrote
    // alpha would show.
    RgbaImage frame = solid(1, 1, c.under, 77);
    blend_cursor(frame, one_pixel(c.on_black, c.on_white), 0, 0);
    EXPECT_EQ(at(frame, 0, 0)[0], c.expected) << c.what;
    EXPECT_EQ(at(frame, 0, 0)[2], c.expected) << c.what;
    EXPECT_EQ(at(frame, 0, 0)[3], 77) << c.what << ": alpha is kept";
  }
}

TEST(BlendCursor, ChannelsUseTheirOwnColourAndRedGivesTheOpacity) {
  // Opaque by red (d = 0) though green and blue differ between the renderings: d comes from red only.
  CursorRendering c{1, 1, 0, 0, {10, 20, 30, 0}, {10, 120, 230, 0}};
  // Were d taken from green, green would come out 20 + floor(100 × 100 / 255) = 59, not 20.
  RgbaImage frame = solid(1, 1, 100);
  blend_cursor(frame, c, 0, 0);
  EXPECT_EQ(at(frame, 0, 0)[0], 10);
  EXPECT_EQ(at(frame, 0, 0)[1], 20);
  EXPECT_EQ(at(frame, 0, 0)[2], 30);
}

TEST(BlendCursor, ClipsAtEveryEdge) {
  fake::FakePointer p;
  p.set_square(0, 0, 1, 4, 255, 0, 0);
  // Copies the fake's 4×4 red rendering so blend_cursor can be called on it directly, without a
  // cursor source.
  const CursorRendering square = *p.shape;
  struct Case {
    std::int64_t left, top;
    int painted;  // frame pixels turned red
  } cases[] = {{0, 0, 16}, {7, 2, 4}, {-2, -2, 4}, {-3, 5, 3}, {8, 0, 0}, {-4, 0, 0}, {0, 8, 0}, {-100, -100, 0}};
  for (const Case& c : cases) {
    RgbaImage frame = solid(8, 8, 0);
    blend_cursor(frame, square, c.left, c.top);
    int red = 0;
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) red += at(frame, x, y)[0] == 255;
    EXPECT_EQ(red, c.painted) << "at " << c.left << "," << c.top;
  }
}

TEST(DrawCursor, PlacesTheHotSpotRelativeToTheFrameOrigin) {
  auto pointer = std::make_shared<fake::FakePointer>();
  pointer->set_square(1005, 503, 101, 3, 0, 255, 0, /*hotspot=*/1);
  fake::FakeCursorSource source(pointer);
  RgbaImage frame = solid(10, 10, 0);
  draw_cursor(frame, 1000, 500, source);
  // Hot spot (1,1) at frame (5,3): the square covers columns 4..6 and rows 2..4.
  EXPECT_EQ(at(frame, 4, 2)[1], 255);
  EXPECT_EQ(at(frame, 6, 4)[1], 255);
  // One step past each edge stays black: column 3 on the left, column 7 on the right and row 5
  // below.
  EXPECT_EQ(at(frame, 3, 2)[1], 0);
  EXPECT_EQ(at(frame, 7, 4)[1], 0);
  EXPECT_EQ(at(frame, 4, 5)[1], 0);
}

TEST(DrawCursor, LeavesTheFrameUnchangedWhenNothingCanBeDrawn) {
  auto pointer = std::make_shared<fake::FakePointer>();
  fake::FakeCursorSource source(pointer);
  const RgbaImage original = solid(16, 16, 40);

  struct Case {
    const char* what;
    std::function<void(fake::FakePointer&)> set;
  } cases[] = {
      {"no state", [](fake::FakePointer& p) { p.state.reset(); }},
      {"hidden", [](fake::FakePointer& p) { p.set_square(2, 2, 201, 4, 255, 255, 255); p.state->showing = false; }},
      {"shape unreadable", [](fake::FakePointer& p) { p.set_square(2, 2, 202, 4, 255, 255, 255); p.shape.reset(); }},
      {"wider than 512", [](fake::FakePointer& p) { p.set_square(2, 2, 203, 513, 255, 255, 255); }},
      {"rendering of the wrong size",
       [](fake::FakePointer& p) { p.set_square(2, 2, 204, 4, 255, 255, 255); p.shape->on_white.pop_back(); }},
  };
  for (const Case& c : cases) {
    // The same fake pointer is changed case after case, and each case after the first gives
    // set_square a fresh serial, so no case can be drawn from a rendering cached by an earlier
    // one.
    c.set(*pointer);
    RgbaImage frame = original;
    draw_cursor(frame, 0, 0, source);
    EXPECT_EQ(frame.pixels, original.pixels) << c.what;
  }
}

TEST(DrawCursor, RendersAgainOnlyForANewShapeOrAfter100Ms) {
  auto pointer = std::make_shared<fake::FakePointer>();
  fake::FakeCursorSource source(pointer);
  pointer->set_square(0, 0, 301, 2, 255, 255, 255);
  RgbaImage frame = solid(4, 4, 0);
  const auto t0 = std::chrono::steady_clock::now();
  draw_cursor_at(frame, 0, 0, source, t0);
  draw_cursor_at(frame, 0, 0, source, t0 + std::chrono::milliseconds(99));
  // At 99 ms the cached rendering is reused, so only the first call has rendered.
  EXPECT_EQ(pointer->renders, 1);
  draw_cursor_at(frame, 0, 0, source, t0 + std::chrono::milliseconds(100));
  EXPECT_EQ(pointer->renders, 2) << "100 ms old is stale";
  pointer->set_square(0, 0, 302, 2, 0, 0, 255);
  RgbaImage fresh = solid(4, 4, 0);
  draw_cursor_at(fresh, 0, 0, source, t0 + std::chrono::milliseconds(101));
  EXPECT_EQ(pointer->renders, 3) << "a new serial renders at once";
  EXPECT_EQ(at(fresh, 0, 0)[2], 255);
  // The new shape is blue and the old one white, so a red of 0 shows the old rendering was not
  // drawn.
  EXPECT_EQ(at(fresh, 0, 0)[0], 0) << "the new shape is drawn, not the cached one";

  // A shape that cannot be drawn empties the cache: the next call renders again though the serial and
  // the age would have allowed the old entry.
  pointer->set_square(0, 0, 303, 600, 255, 255, 255);
  draw_cursor_at(fresh, 0, 0, source, t0 + std::chrono::milliseconds(102));
  pointer->set_square(0, 0, 302, 2, 0, 0, 255);
  draw_cursor_at(fresh, 0, 0, source, t0 + std::chrono::milliseconds(103));
  // Five renders: the three above, the 600-wide shape at 102 ms, and serial 302 again at 103 ms,
  // which the emptied cache could not serve.
  EXPECT_EQ(pointer->renders, 5);
}

TEST(DrawCursor, TwoThreadsWithTheirOwnSourcesBothGetThePointer) {
  auto pointer = std::make_shared<fake::FakePointer>();
  pointer->set_square(1, 1, 401, 2, 255, 0, 0);
  std::atomic<int> drawn{0};
  // Each thread builds its own source on the shared fake pointer; the count is atomic because both
  // threads increment it, and 400 means all 2 × 200 draws painted pixel (1, 1).
  auto record = [&] {
    fake::FakeCursorSource source(pointer);
    for (int i = 0; i < 200; ++i) {
      RgbaImage frame = solid(4, 4, 0);
      draw_cursor(frame, 0, 0, source);
      if (at(frame, 1, 1)[0] == 255) ++drawn;
    }
  };
  std::thread a(record), b(record);
  a.join();
  b.join();
  EXPECT_EQ(drawn.load(), 400);
}

}  // namespace
}  // namespace morvane
