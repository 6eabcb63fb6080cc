// The pointer through XFixes on a real X server: position, serial, shape, and the blend into a frame.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/x11_cursor.hpp"
#include "platform/linux/x11_screen.hpp"
#include "record/cursor.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

// Four pixels, width 4 and height 1, with hot spot (2, 0). Over black, each premultiplied pixel
// keeps its colour. Over white it adds 255 × (255 − alpha) / 255. For alpha 0x80 that is 127, so
// the grey gives 64 + 127 = 191 and the red's green and blue give 127. The fourth byte is 0 in
// both renderings.
TEST(PremultipliedArgb, GivesTheRenderingsOverBlackAndWhite) {
  const std::uint32_t pixels[] = {0xFF112233u, 0x80404040u, 0x00000000u, 0x80FF0000u};
  const CursorRendering r = x11::rendering_from_premultiplied_argb(pixels, 4, 1, 2, 0);
  EXPECT_EQ(r.width, 4u);
  EXPECT_EQ(r.hotspot_x, 2);
  const std::vector<std::uint8_t> black = {0x11, 0x22, 0x33, 0, 64, 64, 64, 0, 0, 0, 0, 0, 255, 0, 0, 0};
  const std::vector<std::uint8_t> white = {0x11, 0x22, 0x33, 0, 191, 191, 191, 0, 255, 255, 255, 0, 255, 127, 127, 0};
  EXPECT_EQ(r.on_black, black);
  EXPECT_EQ(r.on_white, white);
  // Half-opaque grey 64 over 200: 64 + 200 × 127 / 255 = 163, what premultiplied "over" gives.
  RgbaImage frame{1, 1, {200, 200, 200, 255}};
  // At x = −1, column 1, the half-opaque grey, lands on the frame's single pixel, and the other
  // columns fall outside it. The expected 163 shows that x places the rendering's left edge and
  // not its hot spot.
  blend_cursor(frame, r, -1, 0);
  EXPECT_EQ(frame.pixels[0], 163);
}

// One X server serves the whole suite; each test opens its own xcb connection to it.
class CursorOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::XServer("640x480x24", false); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    conn_ = xcb_connect(server_->display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  void TearDown() override { xcb_disconnect(conn_); }
  // A GetInputFocus round trip: when its reply arrives, the server has processed every earlier
  // request on this connection, so a warp or cursor change is in effect before the source is read.
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
  void warp(std::int16_t x, std::int16_t y) {
    // Moves the pointer to absolute root coordinates; with no source window the source rectangle
    // is ignored.
    xcb_warp_pointer(conn_, XCB_NONE, root_, 0, 0, 0, 0, x, y);
    sync();
  }
  // A glyph of the standard cursor font, white on black, as the root window's pointer.
  void set_root_glyph(std::uint16_t glyph) {
    const xcb_font_t font = xcb_generate_id(conn_);
    xcb_open_font(conn_, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(conn_);
    // The mask is the glyph after the shape glyph in the cursor font, with a white foreground and
    // black background. The cursor and font can be freed right away because the root window keeps
    // its own reference.
    xcb_create_glyph_cursor(conn_, cursor, font, font, glyph, glyph + 1, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0);
    xcb_change_window_attributes(conn_, root_, XCB_CW_CURSOR, &cursor);
    xcb_free_cursor(conn_, cursor);
    xcb_close_font(conn_, font);
    sync();
  }

  static test::XServer* server_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};
test::XServer* CursorOnX::server_ = nullptr;

TEST_F(CursorOnX, ReportsTheHotSpotAndANewSerialForANewShape) {
  x11::LinuxScreen screen(server_->display);
  auto source = screen.open_cursor_source();
  warp(300, 200);
  const auto first = source->state();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->showing);
  EXPECT_EQ(first->x, 300);
  EXPECT_EQ(first->y, 200);
  // render takes the serial from state(); the test below shows it answers only for the current
  // shape's serial.
  const auto shape = source->render(first->serial);
  ASSERT_TRUE(shape);
  EXPECT_GE(shape->width, 1u);
  EXPECT_LE(shape->width, 512u);
  EXPECT_EQ(shape->on_black.size(), std::size_t{shape->width} * shape->height * 4);

  set_root_glyph(34);  // crosshair
  const auto second = source->state();
  ASSERT_TRUE(second);
  EXPECT_NE(second->serial, first->serial);
  EXPECT_FALSE(source->render(first->serial)) << "renderings are only given for the current shape";
  const auto cross = source->render(second->serial);
  ASSERT_TRUE(cross);
  int opaque_white = 0;
  for (std::size_t i = 0; i < cross->on_black.size(); i += 4)
    opaque_white += cross->on_black[i] == 255 && cross->on_white[i] == 255;
  EXPECT_GT(opaque_white, 4) << "the glyph's white strokes";
  EXPECT_GE(cross->hotspot_x, 0);
  EXPECT_LT(cross->hotspot_x, static_cast<std::int32_t>(cross->width));
}

TEST_F(CursorOnX, DrawsThePointerIntoAFrameAtItsPlace) {
  set_root_glyph(34);
  warp(120, 90);
  x11::LinuxScreen screen(server_->display);
  auto source = screen.open_cursor_source();
  // A 100 × 100 black frame whose top-left lies at (100, 50): the hot spot falls at (20, 40).
  RgbaImage frame{100, 100, std::vector<std::uint8_t>(100 * 100 * 4, 0)};
  // Every fourth byte is alpha; setting it to 255 makes the frame opaque black, and each pixel
  // must stay opaque after drawing.
  for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
  // (100, 50) is the frame's top-left in screen coordinates, so the pointer at (120, 90) maps to
  // (20, 40).
  draw_cursor(frame, 100, 50, *source);
  int lit_near = 0, lit_far = 0;
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 0; x < 100; ++x) {
      const std::uint8_t* p = &frame.pixels[(y * 100 + x) * 4];
      const bool lit = p[0] > 200 && p[1] > 200 && p[2] > 200;
      // Within 16 pixels of the hot spot counts as near; every other pixel must stay dark.
      const bool near = std::abs(static_cast<int>(x) - 20) <= 16 && std::abs(static_cast<int>(y) - 40) <= 16;
      (near ? lit_near : lit_far) += lit;
      EXPECT_EQ(p[3], 255);
    }
  EXPECT_GT(lit_near, 4) << "the crosshair around the hot spot";
  EXPECT_EQ(lit_far, 0) << "nothing away from the pointer";
}

TEST_F(CursorOnX, APointerHiddenByAProgramIsStillDrawnButAnEmptyShapeIsNot) {
  set_root_glyph(34);
  warp(120, 90);
  x11::LinuxScreen screen(server_->display);
  auto source = screen.open_cursor_source();
  auto lit_pixels = [&] {
    RgbaImage frame{100, 100, std::vector<std::uint8_t>(100 * 100 * 4, 0)};
    draw_cursor(frame, 100, 50, *source);
    int lit = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) lit += frame.pixels[i] > 200;
    return lit;
  };
  ASSERT_GT(lit_pixels(), 4);

  // Another client hides the pointer: the server stops showing it, and nothing tells the recorder.
  std::free(xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 4, 0), nullptr));
  xcb_xfixes_hide_cursor(conn_, root_);
  sync();
  EXPECT_GT(lit_pixels(), 4) << "XFixes gained a way to tell a hidden pointer: it need not be drawn";
  xcb_xfixes_show_cursor(conn_, root_);
  sync();

  // A program that sets a shape without a single opaque pixel records as it shows.
  const xcb_pixmap_t bits = xcb_generate_id(conn_);
  // A 1 × 1, depth-1 pixmap filled with 0 serves as both source and mask, so the cursor has no
  // opaque pixel.
  xcb_create_pixmap(conn_, 1, bits, root_, 1, 1);
  const xcb_gcontext_t gc = xcb_generate_id(conn_);
  const std::uint32_t zero = 0;
  xcb_create_gc(conn_, gc, bits, XCB_GC_FOREGROUND, &zero);
  const xcb_rectangle_t all{0, 0, 1, 1};
  xcb_poly_fill_rectangle(conn_, bits, gc, 1, &all);
  const xcb_cursor_t empty = xcb_generate_id(conn_);
  xcb_create_cursor(conn_, empty, bits, bits, 0, 0, 0, 0, 0, 0, 0, 0);
  xcb_change_window_attributes(conn_, root_, XCB_CW_CURSOR, &empty);
  xcb_free_cursor(conn_, empty);
  xcb_free_gc(conn_, gc);
  xcb_free_pixmap(conn_, bits);
  sync();
  // A shape with no opaque pixel must leave every pixel dark.
  EXPECT_EQ(lit_pixels(), 0);
  set_root_glyph(34);  // the next test's pointer
}

TEST(CursorWithoutDisplay, AnswersNoStateAndDrawsNothing) {
  // With this display string, state() is expected to give nothing, and draw_cursor must leave
  // every byte of the frame at 9.
  x11::XfixesCursorSource source(":987");
  EXPECT_FALSE(source.state());
  RgbaImage frame{2, 2, std::vector<std::uint8_t>(16, 9)};
  draw_cursor(frame, 0, 0, source);
  EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(16, 9));
}

}  // namespace
}  // namespace morvane
