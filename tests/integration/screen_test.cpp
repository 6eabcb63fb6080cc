// The X11 screen facility against a real X server: monitors, pixels, the window list, the pointer, and a
// display that goes away.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/linux/x11_screen.hpp"
#include "x_painter.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using test::Painter;
using test::PaintSpec;
using test::pattern_pixel;
using test::XServer;

// Polls `done` every 20 ms until it holds or `timeout_ms` (5 s by default) runs out, then checks
// one last time, so a condition that comes true during the final sleep still counts.
bool eventually(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Pixels are four bytes each in rows of `width`, so (x, y) starts at byte (y * width + x) * 4. For
// example, (2, 1) in a 1280-wide image is byte 5128. The first three bytes are packed as 0xRRGGBB
// and the fourth is ignored. x and y must lie inside the image.
std::uint32_t rgb_at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// A plain connection of the test's own, for setting up what the facility then reads.
class TestConnection {
 public:
  // Uses the first screen of the display as `screen`, which gives the root window these tests draw
  // on and set properties of.
  explicit TestConnection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  }
  ~TestConnection() { xcb_disconnect(c); }
  // With only_if_exists 0 the server creates the atom if no one has yet, so the id is valid for
  // setting a property.
  xcb_atom_t atom(const std::string& name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                    nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  // A round trip: when the reply arrives, the server has handled every request sent before it, so
  // another connection reading right after sees the change.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  xcb_connection_t* c;
  xcb_screen_t* screen;
};

// One X server shared by every test of the suite, made before the first test and deleted after the
// last. Its second constructor argument is true here and false for the window-manager-less test
// below.
class ScreenWithWm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer("1280x800x24", true); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static XServer* server_;
};
XServer* ScreenWithWm::server_ = nullptr;

// Checks the whole 1280x800 screen as one monitor at the origin. The last pixel (1279, 799) is on
// it, while x = 1280 is already off it.
TEST_F(ScreenWithWm, OneMonitorIsPrimaryAndScaleFollowsXftDpi) {
  x11::LinuxScreen screen(server_->display);
  auto monitors = screen.monitors();
  ASSERT_EQ(monitors.size(), 1u);
  const MonitorDesc m = monitors[0];
  EXPECT_NE(m.id, 0u);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.width, 1280u);
  EXPECT_EQ(m.height, 800u);
  EXPECT_TRUE(m.is_primary);
  EXPECT_EQ(m.scale_factor, 1.0f);
  EXPECT_EQ(screen.primary_monitor()->id, m.id);
  EXPECT_EQ(screen.monitor_at(1279, 799)->id, m.id);
  EXPECT_FALSE(screen.monitor_at(1280, 0).has_value());
  // The id stays while the layout does.
  EXPECT_EQ(screen.monitors()[0].id, m.id);

  TestConnection tc(server_->display);
  // An Xft.dpi of 144 over the base 96 gives the 1.5 expected below.
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  xcb_change_property(tc.c, XCB_PROP_MODE_REPLACE, tc.screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(resources.size()), resources.data());
  tc.sync();
  EXPECT_EQ(screen.monitors()[0].scale_factor, 1.5f);
  // Deleting the resources brings the scale back to 1.0, so every call to monitors() reads the
  // property afresh.
  xcb_delete_property(tc.c, tc.screen->root, XCB_ATOM_RESOURCE_MANAGER);
  tc.sync();
  EXPECT_EQ(screen.monitors()[0].scale_factor, 1.0f);
}

TEST_F(ScreenWithWm, GrabsShowTheWindowsPixelsByteForByte) {
  // Override-redirect windows sit exactly where they are put, above the managed ones.
  PaintSpec pattern;
  pattern.x = 100, pattern.y = 50, pattern.width = 200, pattern.height = 120;
  pattern.override_redirect = true;
  pattern.pattern = true;
  PaintSpec solid;
  solid.x = 1230, solid.y = 750, solid.width = 50, solid.height = 50;
  solid.override_redirect = true;
  solid.color = 0x102030;
  Painter painter(server_->display, {pattern, solid});

  x11::LinuxScreen screen(server_->display);
  const std::uint32_t id = screen.monitors()[0].id;
  RgbaImage shot;
  // Retried because the painter's windows may not be drawn when the first grab runs. The checks
  // are the far corner of the pattern, (100+199, 50+119), and the solid box, whose 50 pixels from
  // x = 1230 end on the screen's last column.
  ASSERT_TRUE(eventually([&] {
    shot = screen.capture_monitor(id);
    return rgb_at(shot, 100 + 199, 50 + 119) == pattern_pixel(199, 119) && rgb_at(shot, 1279, 799) == 0x102030;
  }));
  EXPECT_TRUE(screen.using_shared_memory());
  ASSERT_EQ(shot.width, 1280u);
  ASSERT_EQ(shot.height, 800u);
  // 1280 * 800 * 4 = 4,096,000 bytes: exactly one RGBA quad per pixel, with no row padding.
  ASSERT_EQ(shot.pixels.size(), 1280u * 800u * 4u);
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) wrong += rgb_at(shot, 100 + x, 50 + y) != pattern_pixel(x, y);
  EXPECT_EQ(wrong, 0u);
  bool opaque = true;
  // Byte 3 of each pixel is alpha, and every one must be 0xFF.
  for (std::size_t i = 3; i < shot.pixels.size(); i += 4) opaque = opaque && shot.pixels[i] == 0xFF;
  EXPECT_TRUE(opaque);

  // The plain GetImage path sees the same bytes.
  x11::LinuxScreen plain(server_->display);
  // Turned off before the first grab, so this facility never takes the shared-memory path.
  plain.disable_shared_memory();
  const RgbaImage plain_shot = plain.capture_monitor(id);
  EXPECT_FALSE(plain.using_shared_memory());
  EXPECT_TRUE(plain_shot.pixels == shot.pixels);

  // A second grab re-uses the segment and still sees the screen as it is now.
  EXPECT_TRUE(screen.capture_monitor(id).pixels == shot.pixels);

  // A grabber on its own connection, for a region, readied for more than the screen holds (its shared
  // memory is then the screen's size).
  auto grabber = screen.open_grabber();
  grabber->prepare(4000, 3000);
  RgbaImage region;
  grabber->grab(100, 50, 200, 120, region);
  ASSERT_EQ(region.width, 200u);
  ASSERT_EQ(region.height, 120u);
  wrong = 0;
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) wrong += rgb_at(region, x, y) != pattern_pixel(x, y);
  EXPECT_EQ(wrong, 0u);
  grabber->grab(1230, 750, 50, 50, region);  // the buffer is re-used for a smaller rectangle
  EXPECT_EQ(region.pixels.size(), 50u * 50u * 4u);
  EXPECT_EQ(rgb_at(region, 49, 49), 0x102030u);

  // Off-screen rectangles and unknown monitors are errors, not crashes.
  EXPECT_THROW(grabber->grab(1200, 0, 100, 10, region), std::runtime_error);
  EXPECT_THROW(grabber->grab(-1, 0, 10, 10, region), std::runtime_error);
  // No monitor has this id, so the grab has nothing to look up.
  EXPECT_THROW(screen.capture_monitor(id + 12345), std::runtime_error);
}

TEST_F(ScreenWithWm, PointerPositionIsOnTheRoot) {
  TestConnection tc(server_->display);
  // Moves the pointer to root coordinates (321, 123). The sync makes sure it has moved before the
  // facility queries it.
  xcb_warp_pointer(tc.c, XCB_NONE, tc.screen->root, 0, 0, 0, 0, 321, 123);
  tc.sync();
  x11::LinuxScreen screen(server_->display);
  auto pos = screen.cursor_position();
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->first, 321);
  EXPECT_EQ(pos->second, 123);
}

// The pointer points into `list`, so it is only good until the list is replaced.
const WindowDesc* find_title(const std::vector<WindowDesc>& list, const std::string& title) {
  for (const auto& w : list)
    if (w.title == title) return &w;
  return nullptr;
}

TEST_F(ScreenWithWm, WindowListIsFrontToBackAndFiltered) {
  // Each window made this way is managed (not override-redirect) and 300x200, titled through its
  // UTF-8 name.
  auto spec = [](std::string name, std::int16_t x, std::int16_t y) {
    PaintSpec s;
    s.net_name = std::move(name);
    s.x = x, s.y = y, s.width = 300, s.height = 200;
    return s;
  };
  PaintSpec alpha = spec("Alpha", 40, 40);
  PaintSpec beta = spec("Grüße — Ω", 200, 120);  // mapped later: in front of Alpha
  PaintSpec latin1;
  // Titled only through the Latin-1 name property. The list is expected to give it back as the
  // UTF-8 "Café".
  latin1.latin1_name = "Caf\xe9";
  latin1.x = 600, latin1.y = 100, latin1.width = 120, latin1.height = 90;
  // An untitled utility window must be left out, while the titled one below stays in.
  PaintSpec untitled_tool = spec("", 700, 300);
  untitled_tool.type = "_NET_WM_WINDOW_TYPE_UTILITY";
  PaintSpec titled_tool = spec("Palette", 720, 320);
  titled_tool.type = "_NET_WM_WINDOW_TYPE_UTILITY";
  PaintSpec dock = spec("Panel", 0, 760);
  dock.type = "_NET_WM_WINDOW_TYPE_DOCK";
  dock.width = 1280, dock.height = 40;
  PaintSpec desktop = spec("Desk", 0, 0);
  desktop.type = "_NET_WM_WINDOW_TYPE_DESKTOP";
  PaintSpec iconic = spec("Minimised", 300, 300);
  iconic.iconic = true;
  PaintSpec elsewhere = spec("Other desktop", 300, 300);
  elsewhere.desktop = 2;
  PaintSpec popup = spec("Popup", 900, 500);
  popup.override_redirect = true;
  Painter painter(server_->display,
                  {desktop, alpha, beta, latin1, untitled_tool, titled_tool, dock, iconic, elsewhere, popup});

  // A window of this process, which the list must leave out.
  TestConnection tc(server_->display);
  const xcb_window_t own = xcb_generate_id(tc.c);
  xcb_create_window(tc.c, XCB_COPY_FROM_PARENT, own, tc.screen->root, 50, 50, 200, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, tc.screen->root_visual, 0, nullptr);
  // The process id marks this window as the test's own.
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(tc.c, XCB_PROP_MODE_REPLACE, own, tc.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  // Three bytes: "Own" without its terminator.
  xcb_change_property(tc.c, XCB_PROP_MODE_REPLACE, own, tc.atom("_NET_WM_NAME"), tc.atom("UTF8_STRING"), 8, 3, "Own");
  xcb_map_window(tc.c, own);
  tc.sync();

  x11::LinuxScreen screen(server_->display);
  std::vector<WindowDesc> list;
  // Waits until the five windows that should be listed appear.
  ASSERT_TRUE(eventually([&] {
    list = screen.capturable_windows();
    return find_title(list, "Alpha") && find_title(list, "Grüße — Ω") && find_title(list, "Café") &&
           find_title(list, "Palette") && find_title(list, "Panel");
  })) << list.size();
  // Give the window manager time to settle the stacking of the last windows.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  list = screen.capturable_windows();

  std::vector<std::string> titles;
  for (const auto& w : list) titles.push_back(w.title);
  // The desktop, minimised, other-desktop, override-redirect, own and untitled windows must all be
  // missing.
  for (const char* absent : {"Desk", "Minimised", "Other desktop", "Popup", "Own", ""})
    EXPECT_EQ(std::count(titles.begin(), titles.end(), absent), 0) << absent;
  // Five: Alpha, the Greek-titled one, Café, Palette and Panel.
  EXPECT_EQ(list.size(), 5u);

  // Position in front-to-back order, or the list's size when the title is missing.
  auto index = [&](const std::string& t) { return std::find(titles.begin(), titles.end(), t) - titles.begin(); };
  EXPECT_LT(index("Grüße — Ω"), index("Alpha"));  // later mapped, so in front
  // Café is mapped after the Greek-titled window in the painter's list, so it is further in front.
  EXPECT_LT(index("Café"), index("Grüße — Ω"));

  // Ids are the client windows; bounds are the window manager's frame around them.
  const WindowDesc* a = find_title(list, "Alpha");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, painter.windows[1]);
  auto tree = xcb_query_tree_reply(tc.c, xcb_query_tree(tc.c, painter.windows[1]), nullptr);
  ASSERT_NE(tree, nullptr);
  xcb_window_t frame = tree->parent;
  std::free(tree);
  // Walk up to the root's child: that is the frame.
  for (;;) {
    auto* t = xcb_query_tree_reply(tc.c, xcb_query_tree(tc.c, frame), nullptr);
    const bool top = t->parent == tc.screen->root;
    const xcb_window_t parent = t->parent;
    std::free(t);
    if (top) break;
    frame = parent;
  }
  // If the client were still a direct child of the root, no frame would have been made around it.
  ASSERT_NE(frame, painter.windows[1]) << "the window manager did not reparent";
  auto* g = xcb_get_geometry_reply(tc.c, xcb_get_geometry(tc.c, frame), nullptr);
  EXPECT_EQ(a->x, g->x);
  EXPECT_EQ(a->y, g->y);
  // X geometry excludes the border, which lies on both sides, so it is added twice.
  EXPECT_EQ(a->width, g->width + 2.0 * g->border_width);
  EXPECT_EQ(a->height, g->height + 2.0 * g->border_width);
  // The client alone is 200 high, so anything taller includes the window manager's decoration.
  EXPECT_GT(a->height, 200.0);  // the title bar is part of it
  std::free(g);
}

// With no window manager, the list follows the root's children in stacking order. High, mapped
// later, comes first. The override-redirect popup is left out, and the bounds are the window's own
// 200x150 at (100, 100).
TEST(ScreenWithoutWm, WindowListComesFromTheTree) {
  XServer server("800x600x24", false);
  PaintSpec low;
  low.net_name = "Low";
  low.x = 10, low.y = 10, low.width = 200, low.height = 150;
  PaintSpec high = low;
  high.net_name = "High";
  high.x = 100, high.y = 100;
  PaintSpec popup = low;
  popup.net_name = "Popup";
  popup.override_redirect = true;
  Painter painter(server.display, {low, high, popup});
  x11::LinuxScreen screen(server.display);
  std::vector<WindowDesc> list;
  ASSERT_TRUE(eventually([&] {
    list = screen.capturable_windows();
    return list.size() >= 2;
  }));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "High");
  EXPECT_EQ(list[1].title, "Low");
  EXPECT_EQ(list[0].x, 100.0);
  EXPECT_EQ(list[0].y, 100.0);
  EXPECT_EQ(list[0].width, 200.0);
  EXPECT_EQ(list[0].height, 150.0);
}

// Once the server is killed, calls that return a value throw. Those returning a list or an
// optional give an empty one instead.
TEST(ScreenGone, DisplayLossIsAnErrorNotAnExit) {
  auto server = std::make_unique<XServer>("640x480x24", false);
  x11::LinuxScreen screen(server->display);
  const std::uint32_t id = screen.monitors()[0].id;
  EXPECT_EQ(screen.capture_monitor(id).width, 640u);
  auto grabber = screen.open_grabber();
  server->kill_server();
  EXPECT_THROW(screen.monitors(), std::runtime_error);
  EXPECT_THROW(screen.capture_monitor(id), std::runtime_error);
  EXPECT_TRUE(screen.capturable_windows().empty());
  EXPECT_FALSE(screen.cursor_position().has_value());
  EXPECT_FALSE(screen.primary_monitor().has_value());
  RgbaImage out;
  EXPECT_NO_THROW(grabber->prepare(10, 10));  // failures are the grab's to report
  EXPECT_THROW(grabber->grab(0, 0, 10, 10, out), std::runtime_error);
}

}  // namespace
}  // namespace morvane
