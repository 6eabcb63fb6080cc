// Transparent windows on a desktop with and without a compositing manager: the quick-access card of the real
// app (router, plugins, page) over a known root picture, read back from the X server. Without a compositor
// the window is shaped to the card the page reports, so the root shows around its rounded corners instead
// of black; with xcompmgr the whole window shows and the compositor blends its see-through parts; when
// the compositor goes away the card is shaped again. The recorder's toolbar, made ahead while hidden, is a pill
// over the root.
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "app/app.hpp"
#include "app/router.hpp"
#include "app/windows/window_factory.hpp"
#include "control/command_table.hpp"
#include "control/plugins.hpp"
#include "fake_platform.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_screen.hpp"
#include "programs.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for the first page of a run, which starts the web process on a loaded machine.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return done();
}

// The root picture: a checker of 16-px squares in red and green, so a pixel of it is told apart from black,
// from the card and from a square of the other colour.
constexpr std::uint32_t kRed = 0xE04040, kGreen = 0x40E040;
constexpr int kSquare = 16;
std::uint32_t root_picture(int x, int y) { return ((x / kSquare + y / kSquare) % 2 == 0) ? kRed : kGreen; }

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) { return os << b.x << "," << b.y << " " << b.width << "x" << b.height; }

std::string hex(std::uint32_t p) {
  std::ostringstream os;
  os << "0x" << std::hex << p;
  return os.str();
}

// The test's own connection: paints the root, finds windows, reads shapes and pixels.
class XReader {
 public:
  explicit XReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XReader() { xcb_disconnect(c_); }

  // The checker as the root's background, and as the wallpaper a compositing manager draws
  // (_XROOTPMAP_ID); the pixmap lives as long as this connection.
  void paint_root() {
    const xcb_pixmap_t tile = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 24, tile, root_, 2 * kSquare, 2 * kSquare);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    std::uint32_t colour = kGreen;
    xcb_create_gc(c_, gc, tile, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, 2 * kSquare, 2 * kSquare};
    xcb_poly_fill_rectangle(c_, tile, gc, 1, &all);
    colour = kRed;
    xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t red[] = {{0, 0, kSquare, kSquare}, {kSquare, kSquare, kSquare, kSquare}};
    xcb_poly_fill_rectangle(c_, tile, gc, 2, red);
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &tile);
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1, &tile);
    xcb_free_gc(c_, gc);
    xcb_aux_sync();
  }

  bool compositor_runs() {
    auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("_NET_WM_CM_S0")), nullptr);
    const bool owned = r && r->owner != XCB_WINDOW_NONE;
    std::free(r);
    return owned;
  }

  // The client window of that _NET_WM_NAME (below the window manager's frame).
  xcb_window_t find(const std::string& title) {
    std::vector<xcb_window_t> level{root_};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<xcb_window_t> next;
      for (xcb_window_t w : level) {
        auto* q = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!q) continue;
        next.insert(next.end(), xcb_query_tree_children(q), xcb_query_tree_children(q) + xcb_query_tree_children_length(q));
        std::free(q);
      }
      for (xcb_window_t w : next)
        if (text_property(w, "_NET_WM_NAME") == title) return w;
      level = std::move(next);
    }
    return XCB_WINDOW_NONE;
  }

  bool viewable(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return v;
  }

  Box geometry(xcb_window_t w) {
    Box b;
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!g) return b;
    b.width = g->width;
    b.height = g->height;
    std::free(g);
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    if (t) b.x = t->dst_x, b.y = t->dst_y;
    std::free(t);
    return b;
  }

  // The bounding shape's rectangles, relative to the window.
  std::vector<xcb_rectangle_t> bounding(xcb_window_t w) {
    std::vector<xcb_rectangle_t> out;
    auto* r = xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, w, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!r) return out;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
    out.assign(rects, rects + xcb_shape_get_rectangles_rectangles_length(r));
    std::free(r);
    return out;
  }

  // 0x00RRGGBB of the screen as shown, over a box of the root.
  struct Picture {
    Box box;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>((y - box.y) * box.width + (x - box.x))] & 0xFFFFFF; }
  };
  Picture grab(const Box& box) {
    Picture p{box, {}};
    auto* r = xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(box.x),
                                                    static_cast<std::int16_t>(box.y), static_cast<std::uint16_t>(box.width),
                                                    static_cast<std::uint16_t>(box.height), ~0u), nullptr);
    if (r && xcb_get_image_data_length(r) >= box.width * box.height * 4) {
      p.pixels.resize(static_cast<std::size_t>(box.width * box.height));
      std::memcpy(p.pixels.data(), xcb_get_image_data(r), p.pixels.size() * 4);
    }
    std::free(r);
    return p;
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_atom_t atom(const std::string& name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }

  std::string text_property(xcb_window_t w, const std::string& name) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string out;
    if (r) out.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

Box bounds_of(const std::vector<xcb_rectangle_t>& rects) {
  if (rects.empty()) return {};
  int left = rects[0].x, top = rects[0].y, right = left, bottom = top;
  for (const auto& r : rects) {
    left = std::min<int>(left, r.x);
    top = std::min<int>(top, r.y);
    right = std::max<int>(right, r.x + r.width);
    bottom = std::max<int>(bottom, r.y + r.height);
  }
  return {left, top, right - left, bottom - top};
}

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// The root picture's pixel under at most `shade` of black (a shadow a compositor blends in), and nothing
// else: not black, not the card, not a square of the other colour.
bool shows_root(std::uint32_t seen, int x, int y, double shade) {
  const std::uint32_t want = root_picture(x, y);
  for (int shift : {16, 8, 0}) {
    const double w = channel(want, shift), s = channel(seen, shift);
    if (s > w + 2 || s < w * (1 - shade) - 2) return false;
  }
  return true;
}

// The quick-access card is 280 CSS pixels wide, 16 from the window's right and bottom, with corners of
// radius 16 (the page's own layout).
constexpr int kCardWidth = 280, kCardMargin = 16;

class TransparencyOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::XServer("1280x800x24", true);
    x_ = new XReader(server_->display);
    x_->paint_root();
    setenv("DISPLAY", server_->display.c_str(), 1);
    platform_ = new fake::FakePlatform();
    screen_ = new x11::LinuxScreen(server_->display);
    GtkShellOptions options;
    options.console_to_stdout = true;  // the page's own complaints, when a check fails
    shell_ = new GtkShell(std::move(options));
    tasks_ = new TaskPool(4);
    Platform p = platform_->platform();
    p.shell = shell_;
    p.screen = screen_;
    app_ = new App(p, *tasks_, {"morvane"});
    register_core_plugins(*app_);
    router_ = new Router(*app_, command_table());
    shell_->set_invoke_handler([](Invocation&& call) { return router_->handle(std::move(call)); });
    // The card stays while the test looks at it; its thumbnail is a small blue picture.
    if (auto store = app_->settings_store()) store->set("qaoDuration", 600000);
    *app_->state().last_capture.lock() = LastCapture{
        {"/tmp/card.png", 64, 48, "2026-01-01T00:00:00+00:00", CaptureKind::kArea},
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGMwSDgAAAIUAVF6s6xeAAAAAElFTkSuQmCC"};
  }
  static void TearDownTestSuite() {
    test::stop(compositor_);
    delete x_;
    delete server_;
  }

  static void on_worker(const std::function<void()>& body) {
    std::thread worker([&] {
      try {
        body();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "scenario threw: " << e.what();
      }
      shell_->quit();
    });
    shell_->run([] {});
    worker.join();
  }

  // Shows the card and answers its window once the page has drawn it where it rests.
  static xcb_window_t show_card(Box& window) {
    show_qao_window(*app_);
    xcb_window_t qao = XCB_WINDOW_NONE;
    EXPECT_TRUE(eventually([&] { return (qao = x_->find("Morvane QAO")) != XCB_WINDOW_NONE && x_->viewable(qao); }));
    window = x_->geometry(qao);
    EXPECT_EQ(window.width, 320);
    EXPECT_EQ(window.height, 296);
    return qao;
  }

  static void start_compositor() {
    compositor_ = test::spawn({"xcompmgr"}, server_->display);
    ASSERT_TRUE(eventually([] { return x_->compositor_runs(); })) << "xcompmgr did not take the selection";
  }
  static void stop_compositor() {
    test::stop(compositor_);
    compositor_ = -1;
    EXPECT_TRUE(eventually([] { return !x_->compositor_runs(); }));
  }

  static test::XServer* server_;
  static XReader* x_;
  static fake::FakePlatform* platform_;
  static x11::LinuxScreen* screen_;
  static GtkShell* shell_;
  static TaskPool* tasks_;
  static App* app_;
  static Router* router_;
  static pid_t compositor_;
};
test::XServer* TransparencyOnX::server_ = nullptr;
XReader* TransparencyOnX::x_ = nullptr;
fake::FakePlatform* TransparencyOnX::platform_ = nullptr;
x11::LinuxScreen* TransparencyOnX::screen_ = nullptr;
GtkShell* TransparencyOnX::shell_ = nullptr;
TaskPool* TransparencyOnX::tasks_ = nullptr;
App* TransparencyOnX::app_ = nullptr;
Router* TransparencyOnX::router_ = nullptr;
pid_t TransparencyOnX::compositor_ = -1;

// The card's box in root coordinates, from the window's shape, once that is the card at rest (slid in).
bool card_shaped(XReader& x, xcb_window_t qao, const Box& window, Box& card) {
  const Box b = bounds_of(x.bounding(qao));
  card = {window.x + b.x, window.y + b.y, b.width, b.height};
  return b.width == kCardWidth && b.x == window.width - kCardMargin - kCardWidth &&
         b.y + b.height == window.height - kCardMargin && b.height > 100;
}

// The card's box found on the screen, for a window that is not shaped: its sides are the page's layout, its
// top the first row of the middle column, going up, where the root shows again (under at most `shade`).
Box card_on_screen(const XReader::Picture& p, const Box& window, double shade) {
  const int left = window.x + window.width - kCardMargin - kCardWidth;
  const int bottom = window.y + window.height - kCardMargin;
  const int column = left + kCardWidth / 2;
  int top = bottom - 1;
  while (top > window.y && !shows_root(p.at(column, top - 1), column, top - 1, shade)) --top;
  return {left, top, kCardWidth, bottom - top};
}

// The picture as a PPM file beside the test's temporary files, for a failure to show what was seen.
std::string save_ppm(const XReader::Picture& p) {
  const std::string path = ::testing::TempDir() + "transparency-" + std::to_string(::getpid()) + ".ppm";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n%d %d\n255\n", p.box.width, p.box.height);
    for (std::uint32_t v : p.pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }
  return path;
}

// What shows in the window's box: the root around the card (at the window's corners and just outside each
// of the card's rounded corners), the card itself inside, and no black anywhere. Empty when all holds.
std::string look(const XReader::Picture& p, const Box& window, const Box& card, double shade) {
  if (p.pixels.empty()) return "the screen could not be read";
  std::ostringstream why;
  const auto root_at = [&](const char* where, int x, int y) {
    if (!shows_root(p.at(x, y), x, y, shade))
      why << where << " (" << x << "," << y << ") shows " << hex(p.at(x, y)) << ", the root " << hex(root_picture(x, y)) << "; ";
  };
  const int wr = window.x + window.width - 1, wb = window.y + window.height - 1;
  root_at("window top-left", window.x + 1, window.y + 1);
  root_at("window top-right", wr - 1, window.y + 1);
  root_at("window bottom-left", window.x + 1, wb - 1);
  root_at("window bottom-right", wr - 1, wb - 1);
  // 2 px in from each corner along the diagonal lies outside a 16-px rounding.
  const int cr = card.x + card.width - 1, cb = card.y + card.height - 1;
  root_at("card top-left", card.x + 2, card.y + 2);
  root_at("card top-right", cr - 2, card.y + 2);
  root_at("card bottom-left", card.x + 2, cb - 2);
  root_at("card bottom-right", cr - 2, cb - 2);
  // The card's padding, halfway down its left side, and its middle.
  for (auto [x, y] : {std::pair{card.x + 5, card.y + card.height / 2}, {card.x + card.width / 2, card.y + card.height / 2}})
    if (shows_root(p.at(x, y), x, y, 0.5)) why << "the card at (" << x << "," << y << ") shows the root; ";
  int black = 0;
  for (std::uint32_t v : p.pixels)
    if (channel(v, 16) < 10 && channel(v, 8) < 10 && channel(v, 0) < 10) ++black;
  if (black > 0) why << black << " black pixels; ";
  if (!why.str().empty()) why << "the screen is in " << save_ppm(p);
  return why.str();
}

TEST_F(TransparencyOnX, WithoutACompositorTheRootShowsAroundTheCardsRoundedCorners) {
  ASSERT_FALSE(x_->compositor_runs());
  on_worker([] {
    EXPECT_FALSE(shell_->composited());
    Box window;
    const xcb_window_t qao = show_card(window);
    Box card;
    ASSERT_TRUE(eventually([&] { return card_shaped(*x_, qao, window, card); }))
        << "the window's shape spans " << bounds_of(x_->bounding(qao)) << " in a window of " << window;
    std::string why;
    EXPECT_TRUE(eventually([&] { return (why = look(x_->grab(window), window, card, 0)).empty(); })) << why;
    close_qao_window(*app_);
  });
}

// The GIF toolbar, made ahead in standby and handed its recording: without a compositor a pill of the
// window's size with 12-px corners, the root just outside each corner and the toolbar's dark grey (not
// black) inside.
TEST_F(TransparencyOnX, WithoutACompositorTheRecorderToolbarIsAPillOverTheRoot) {
  ASSERT_FALSE(x_->compositor_runs());
  on_worker([] {
    preload_recorder_controls(*app_);
    ASSERT_TRUE(eventually([] { return app_->state().recorder_ahead.lock()->standby.contains("gif-controls"); }))
        << "the toolbar made ahead never reported standby";
    open_gif_recording_windows(*app_, {0, 0, 1280, 800, 1.0f}, {320, 200, 640, 360}, 0);
    xcb_window_t bar = XCB_WINDOW_NONE;
    ASSERT_TRUE(eventually([&] { return (bar = x_->find("Morvane Recording Controls")) != XCB_WINDOW_NONE && x_->viewable(bar); }));
    Box window;
    ASSERT_TRUE(eventually([&] { return (window = x_->geometry(bar)).width == 260 && window.height == 52; })) << window;
    // Rounded: the shape spans the window, less its corners.
    ASSERT_TRUE(eventually([&] {
      const auto rects = x_->bounding(bar);
      return rects.size() > 2 && bounds_of(rects) == Box{0, 0, window.width, window.height};
    })) << "the window's shape spans " << bounds_of(x_->bounding(bar)) << " in " << x_->bounding(bar).size() << " rectangles";
    std::string why;
    const auto looks_right = [&] {
      const auto p = x_->grab(window);
      if (p.pixels.empty()) return (why = "the screen could not be read"), false;
      std::ostringstream seen;
      const int r = window.x + window.width - 1, b = window.y + window.height - 1;
      for (auto [x, y] : {std::pair{window.x, window.y}, {r, window.y}, {window.x, b}, {r, b}})
        if (!shows_root(p.at(x, y), x, y, 0)) seen << "corner (" << x << "," << y << ") shows " << hex(p.at(x, y)) << "; ";
      const int mx = window.x + 6, my = window.y + window.height / 2;
      if (shows_root(p.at(mx, my), mx, my, 0.5)) seen << "the toolbar's left end shows the root; ";
      int black = 0;
      for (std::uint32_t v : p.pixels)
        if (channel(v, 16) < 10 && channel(v, 8) < 10 && channel(v, 0) < 10) ++black;
      if (black > 0) seen << black << " black pixels; ";
      why = seen.str();
      if (!why.empty()) why += "the screen is in " + save_ppm(p);
      return why.empty();
    };
    EXPECT_TRUE(eventually(looks_right)) << why;
    close_gif_recording_windows(*app_);
  });
}

TEST_F(TransparencyOnX, WithXcompmgrTheWholeWindowShowsBlendedAndLosingItShapesTheCardAgain) {
  start_compositor();
  on_worker([] {
    EXPECT_TRUE(eventually([] { return shell_->composited(); }));
    Box window;
    const xcb_window_t qao = show_card(window);
    // Not shaped: one rectangle, the whole window; the compositor blends the page over the root, under
    // the card's shadow.
    EXPECT_TRUE(eventually([&] {
      const auto rects = x_->bounding(qao);
      return rects.size() == 1 && bounds_of(rects) == Box{0, 0, window.width, window.height};
    })) << "the window's shape spans " << bounds_of(x_->bounding(qao));
    constexpr double kShadow = 0.35;
    std::string why;
    Box card;
    EXPECT_TRUE(eventually([&] {
      const auto picture = x_->grab(window);
      card = card_on_screen(picture, window, kShadow);
      return card.height > 100 && (why = look(picture, window, card, kShadow)).empty();
    })) << why << " (card at " << card << ")";

    // The compositor goes: the window takes the card's shape again.
    stop_compositor();
    EXPECT_TRUE(eventually([] { return !shell_->composited(); }));
    Box shaped;
    EXPECT_TRUE(eventually([&] { return card_shaped(*x_, qao, window, shaped); }))
        << "the window's shape spans " << bounds_of(x_->bounding(qao));
    EXPECT_TRUE(eventually([&] { return (why = look(x_->grab(window), window, shaped, 0)).empty(); })) << why;
    close_qao_window(*app_);
  });
}

}  // namespace
}  // namespace morvane
