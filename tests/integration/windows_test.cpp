// The window factory on the real GTK shell under Xvfb with openbox: the windows it opens, read back from the
// X server (geometry, window-manager state, titles, shapes, focus, re-used X windows), and a pin resized by
// an XTest drag on its edge. The factory is called from a worker thread while the GTK loop runs on the
// test's main thread, as in the app.
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "app/app.hpp"
#include "app/router.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "capture/session.hpp"
#include "control/command_table.hpp"
#include "control/plugins.hpp"
#include "fake_platform.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_screen.hpp"
#include "x_painter.hpp"
#include "x_server.hpp"

// Last: Xlib's macros (None, Bool, ...) would clash with the headers above. Used for XTest input only.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

// What the test reads from the server, on a connection of its own (xcb: errors come back per request).
class XInspector {
 public:
  explicit XInspector(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XInspector() { xcb_disconnect(c_); }

  bool has_extension(const std::string& name) {
    auto* r = xcb_query_extension_reply(
        c_, xcb_query_extension(c_, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const bool present = r && r->present;
    std::free(r);
    return present;
  }

  xcb_atom_t atom(const std::string& name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }

  std::string text_property(xcb_window_t w, const std::string& name) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::string out;
    if (r) out.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t w, const std::string& name) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<std::uint32_t> out;
    if (r && r->format == 32) {
      auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }

  bool has_state(xcb_window_t w, const std::string& state) {
    const xcb_atom_t a = atom(state);
    for (std::uint32_t s : cardinals(w, "_NET_WM_STATE"))
      if (s == a) return true;
    return false;
  }

  // Client windows (those with a title) whose _NET_WM_NAME is `title`, mapped or not.
  std::vector<xcb_window_t> find(const std::string& title) {
    std::vector<xcb_window_t> out;
    walk(root_, 0, title, out);
    return out;
  }
  // The window of that title once it appears (the flash lives only 800 ms: no time to lose).
  xcb_window_t find_one(const std::string& title) {
    xcb_window_t found = XCB_WINDOW_NONE;
    const auto end = Clock::now() + 5s;
    while (found == XCB_WINDOW_NONE && Clock::now() < end) {
      auto all = find(title);
      if (!all.empty()) found = all.front();
      else std::this_thread::sleep_for(5ms);
    }
    return found;
  }

  bool exists(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool ok = r != nullptr;
    std::free(r);
    return ok;
  }
  bool viewable(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return v;
  }
  bool override_redirect(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool v = r && r->override_redirect;
    std::free(r);
    return v;
  }
  // Position in the root's stacking order (bottom first) of the top-level window that holds w.
  int stacking_index(xcb_window_t w) {
    xcb_window_t top = w;
    for (int i = 0; i < 8; ++i) {
      auto* q = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
      const xcb_window_t parent = q ? q->parent : xcb_window_t{XCB_WINDOW_NONE};
      std::free(q);
      if (parent == root_ || parent == XCB_WINDOW_NONE) break;
      top = parent;
    }
    auto* q = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    int index = -1;
    if (q) {
      const xcb_window_t* children = xcb_query_tree_children(q);
      for (int i = 0; i < xcb_query_tree_children_length(q); ++i)
        if (children[i] == top) index = i;
    }
    std::free(q);
    return index;
  }
  int depth(xcb_window_t w) {
    auto* r = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    const int d = r ? r->depth : 0;
    std::free(r);
    return d;
  }

  Geometry geometry(xcb_window_t w) {
    Geometry g;
    auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!geo) return g;
    g.width = geo->width;
    g.height = geo->height;
    std::free(geo);
    auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    if (t) {
      g.x = t->dst_x;
      g.y = t->dst_y;
    }
    std::free(t);
    return g;
  }

  // The rectangles of a shape kind (bounding or input), with their total area.
  std::pair<int, long> shape(xcb_window_t w, xcb_shape_kind_t kind) {
    auto* r = xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, w, kind), nullptr);
    if (!r) return {-1, -1};
    const int n = xcb_shape_get_rectangles_rectangles_length(r);
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
    long area = 0;
    for (int i = 0; i < n; ++i) area += long{rects[i].width} * rects[i].height;
    std::free(r);
    return {n, area};
  }

  // Whether the input focus lies in w (the focus may sit on a child of the toplevel).
  bool focused(xcb_window_t w) {
    auto* f = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    xcb_window_t at = f ? f->focus : xcb_window_t{XCB_WINDOW_NONE};
    std::free(f);
    for (int i = 0; i < 8 && at != XCB_WINDOW_NONE && at != root_; ++i) {
      if (at == w) return true;
      auto* q = xcb_query_tree_reply(c_, xcb_query_tree(c_, at), nullptr);
      at = q ? q->parent : xcb_window_t{XCB_WINDOW_NONE};
      std::free(q);
    }
    return false;
  }

  // 0x00RRGGBB of one root pixel.
  std::uint32_t pixel(int x, int y) {
    auto* r = xcb_get_image_reply(c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                                                    static_cast<std::int16_t>(y), 1, 1, ~0u), nullptr);
    std::uint32_t v = 0xFFFFFFFF;
    if (r && xcb_get_image_data_length(r) >= 4) std::memcpy(&v, xcb_get_image_data(r), 4);
    std::free(r);
    return v & 0xFFFFFF;
  }

 private:
  // Breadth first to depth 3 (root, frame, client), each level's requests sent together: a busy server
  // answers a batch about as fast as one request.
  void walk(xcb_window_t w, int, const std::string& title, std::vector<xcb_window_t>& out) {
    const xcb_atom_t name = atom("_NET_WM_NAME");
    std::vector<xcb_window_t> level{w};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
      std::vector<xcb_query_tree_cookie_t> trees;
      for (xcb_window_t x : level) trees.push_back(xcb_query_tree(c_, x));
      std::vector<xcb_window_t> next;
      for (auto cookie : trees) {
        auto* q = xcb_query_tree_reply(c_, cookie, nullptr);
        if (!q) continue;
        next.insert(next.end(), xcb_query_tree_children(q), xcb_query_tree_children(q) + xcb_query_tree_children_length(q));
        std::free(q);
      }
      std::vector<xcb_get_property_cookie_t> names;
      for (xcb_window_t x : next) names.push_back(xcb_get_property(c_, 0, x, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
      for (std::size_t i = 0; i < next.size(); ++i) {
        auto* r = xcb_get_property_reply(c_, names[i], nullptr);
        if (r && std::string(static_cast<const char*>(xcb_get_property_value(r)),
                             static_cast<std::size_t>(xcb_get_property_value_length(r))) == title)
          out.push_back(next[i]);
        std::free(r);
      }
      level = std::move(next);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

constexpr std::uint32_t kPainted = 0x336699;

class WindowsOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // WINDOWS_TEST_NO_SHM: a server without shared memory, where the overlay's backdrop takes its other
    // road (an upload image copied into the pixmap) and grabs read by GetImage.
    const bool no_shm = std::getenv("WINDOWS_TEST_NO_SHM") != nullptr;
    server_ = new test::XServer("1920x1080x24", true,
                                no_shm ? std::vector<std::string>{"-extension", "MIT-SHM"} : std::vector<std::string>{});
    // A plain window under the recording region, from a process of its own, mapped before any thread starts.
    painter_ = new test::Painter(server_->display, {{.net_name = "painted", .x = 100, .y = 200, .width = 640,
                                                     .height = 480, .color = kPainted}});
    setenv("DISPLAY", server_->display.c_str(), 1);
    platform_ = new fake::FakePlatform();
    screen_ = new x11::LinuxScreen(server_->display);
    shell_ = new GtkShell(GtkShellOptions{});
    tasks_ = new TaskPool(4);
    Platform p = platform_->platform();
    p.shell = shell_;
    p.screen = screen_;
    app_ = new App(p, *tasks_, {"morvane"});
    // The pages reach the app as in the real process: a pin shows once its page has reported its shape.
    register_core_plugins(*app_);
    router_ = new Router(*app_, command_table());
    shell_->set_invoke_handler([](Invocation&& call) { return router_->handle(std::move(call)); });
    x_ = new XInspector(server_->display);
    input_ = XOpenDisplay(server_->display.c_str());
  }
  static void TearDownTestSuite() {
    // Threads and windows live until the process ends, as in the app; only the servers are stopped.
    XCloseDisplay(input_);
    delete x_;
    // The web processes inherited the painter's command pipe, so it would never see its end.
    kill(painter_->pid(), SIGTERM);
    delete painter_;
    delete server_;
  }

  // Runs the scenario on a worker while the GTK loop runs here.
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

  static void pointer_to(int x, int y) {
    XTestFakeMotionEvent(input_, -1, x, y, CurrentTime);
    XFlush(input_);
    std::this_thread::sleep_for(50ms);
  }
  static void button(bool down) {
    XTestFakeButtonEvent(input_, 1, down ? True : False, CurrentTime);
    XFlush(input_);
    std::this_thread::sleep_for(50ms);
  }

  static test::XServer* server_;
  static test::Painter* painter_;
  static fake::FakePlatform* platform_;
  static x11::LinuxScreen* screen_;
  static GtkShell* shell_;
  static TaskPool* tasks_;
  static App* app_;
  static Router* router_;
  static XInspector* x_;
  static Display* input_;
};
test::XServer* WindowsOnX::server_ = nullptr;
test::Painter* WindowsOnX::painter_ = nullptr;
fake::FakePlatform* WindowsOnX::platform_ = nullptr;
x11::LinuxScreen* WindowsOnX::screen_ = nullptr;
GtkShell* WindowsOnX::shell_ = nullptr;
TaskPool* WindowsOnX::tasks_ = nullptr;
App* WindowsOnX::app_ = nullptr;
Router* WindowsOnX::router_ = nullptr;
XInspector* WindowsOnX::x_ = nullptr;
Display* WindowsOnX::input_ = nullptr;

TEST_F(WindowsOnX, OverlayCoversTheMonitorAboveWithoutTaskbarFocusedAndIsReused) {
  on_worker([] {
    const auto monitors = screen_->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    show_capture_overlays(*app_, monitors);
    const xcb_window_t overlay = x_->find_one("Morvane Capture");
    ASSERT_NE(overlay, XCB_WINDOW_NONE);
    EXPECT_TRUE(eventually([&] { return x_->viewable(overlay) && x_->geometry(overlay) == Geometry{0, 0, 1920, 1080}; }))
        << x_->geometry(overlay);
    EXPECT_TRUE(eventually([&] {
      return x_->has_state(overlay, "_NET_WM_STATE_ABOVE") && x_->has_state(overlay, "_NET_WM_STATE_SKIP_TASKBAR") &&
             x_->has_state(overlay, "_NET_WM_STATE_SKIP_PAGER");
    }));
    // The screen's visual: the page is see-through only over the window's own backdrop.
    EXPECT_EQ(x_->depth(overlay), 24);
    EXPECT_TRUE(eventually([&] { return x_->focused(overlay); }));

    // The session ends: hidden (unmapped by the time the call returns), kept, and re-used by the next.
    hide_capture_overlays(*app_);
    EXPECT_FALSE(x_->viewable(overlay));
    EXPECT_TRUE(x_->exists(overlay));
    show_capture_overlays(*app_, monitors);
    // The same X window (the window manager re-frames it meanwhile, so look until it is settled).
    EXPECT_TRUE(eventually([&] { return x_->find("Morvane Capture") == std::vector<xcb_window_t>{overlay}; }));
    EXPECT_TRUE(eventually([&] { return x_->viewable(overlay) && x_->focused(overlay); }));
    hide_capture_overlays(*app_);
  });
}

// The frozen screen shows under the page's dimming from the moment the overlay maps: the X server paints
// it by itself. The GTK loop is held from before the show until the pixel is read, so no paint of the app
// can have drawn it. Once for an overlay built for the session, once for the one the next session re-uses.
TEST_F(WindowsOnX, OverlayMapsShowingTheDimmedFrozenScreenBeforeTheAppPaints) {
  if (std::getenv("WINDOWS_TEST_NO_SHM")) {
    ASSERT_FALSE(x_->has_extension("MIT-SHM")) << "the server still shares memory";
  }
  on_worker([] {
    const auto monitors = screen_->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    const std::string label = "capture-" + std::to_string(monitors[0].id);
    shell_->close(label);
    const int x = 400, y = 440;  // inside the painted window
    const auto channel = [](std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xff); };
    for (const std::string round : {"built", "re-used", "made ahead"}) {
      SCOPED_TRACE(round);
      if (round == "made ahead") {
        // Its surfaces prepared and filled once at start, as after start-up.
        shell_->post_and_wait([&] { shell_->close(label); });
        preload_capture_overlays(*app_, [] { return capture_all_monitors(*app_); });
      }
      // The painted window shows again once it has repainted what an overlay before covered.
      const auto brightness = [&](std::uint32_t p) { return channel(p, 16) + channel(p, 8) + channel(p, 0); };
      std::uint32_t before = 0;
      eventually([&] { return brightness(before = x_->pixel(x, y)) > 3 * 40; });
      ASSERT_GT(brightness(before), 3 * 40) << "too dark to tell the dimming";
      *app_->state().capture_session.lock() = capture_all_monitors(*app_);
      bool viewable = false, dimmed = false;
      std::uint32_t seen = 0;
      Geometry placed{};
      shell_->post_and_wait([&] {
        show_capture_overlays(*app_, monitors);
        shell_->sync_display();
        const xcb_window_t overlay = x_->find_one("Morvane Capture");
        eventually([&] {
          viewable = x_->viewable(overlay);
          placed = x_->geometry(overlay);
          seen = x_->pixel(x, y);
          dimmed = true;
          for (int shift : {16, 8, 0}) dimmed = dimmed && std::abs(channel(seen, shift) - channel(before, shift) * 3 / 4) <= 2;
          return viewable && dimmed;
        });
      });
      EXPECT_TRUE(viewable) << "the overlay did not map";
      EXPECT_TRUE(dimmed) << std::hex << "saw 0x" << seen << " where 0x" << before << " was, under 25 % black; the overlay at "
                          << std::dec << placed;
      hide_capture_overlays(*app_);
      app_->state().capture_session.lock()->reset();
      EXPECT_TRUE(eventually([&] { return x_->pixel(x, y) == before; })) << "the hidden overlay left the screen changed";
    }
  });
}

TEST_F(WindowsOnX, ToolWindowIsDecoratedWithTheEmDashTitleFocusedAndReused) {
  on_worker([] {
    std::thread other([] { open_settings_window(*app_); });  // two at once build one window
    open_settings_window(*app_);
    other.join();
    const xcb_window_t settings = x_->find_one("Morvane \xE2\x80\x94 Settings");
    ASSERT_NE(settings, XCB_WINDOW_NONE);
    EXPECT_EQ(x_->text_property(settings, "_NET_WM_NAME"), "Morvane \xE2\x80\x94 Settings");
    EXPECT_TRUE(eventually([&] { return x_->viewable(settings) && x_->focused(settings); }));
    EXPECT_FALSE(x_->has_state(settings, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(x_->has_state(settings, "_NET_WM_STATE_SKIP_TASKBAR"));
    const Geometry g = x_->geometry(settings);
    EXPECT_EQ(g.width, 720);
    EXPECT_EQ(g.height, 600);
    // Centred on the screen (openbox keeps its title bar above the client, so allow for it).
    EXPECT_NEAR(g.x, (1920 - 720) / 2, 40);
    EXPECT_NEAR(g.y, (1080 - 600) / 2, 40);

    open_settings_window(*app_);
    EXPECT_TRUE(eventually([&] { return x_->find("Morvane \xE2\x80\x94 Settings") == std::vector<xcb_window_t>{settings}; }));
    shell_->close("settings");
    EXPECT_TRUE(eventually([&] { return !x_->exists(settings); }));
  });
}

TEST_F(WindowsOnX, QuickAccessOverlayInItsCornerWithoutTakingTheFocusAndClosedBeforeTheNextShot) {
  on_worker([] {
    open_ocr_window(*app_);  // holds the focus meanwhile
    const xcb_window_t ocr = x_->find_one("Morvane \xE2\x80\x94 Text Recognition");
    ASSERT_TRUE(eventually([&] { return x_->focused(ocr); }));

    show_qao_window(*app_);
    const xcb_window_t qao = x_->find_one("Morvane QAO");
    ASSERT_NE(qao, XCB_WINDOW_NONE);
    EXPECT_TRUE(eventually([&] { return x_->viewable(qao) && x_->geometry(qao) == Geometry{1588, 772, 320, 296}; }))
        << x_->geometry(qao);
    EXPECT_TRUE(eventually([&] { return x_->has_state(qao, "_NET_WM_STATE_ABOVE"); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(x_->focused(ocr));
    EXPECT_FALSE(x_->focused(qao));

    const auto start = Clock::now();
    close_qao_window(*app_);
    EXPECT_GE(Clock::now() - start, 150ms);
    EXPECT_FALSE(x_->exists(qao));
    shell_->close("ocr");
  });
}

TEST_F(WindowsOnX, ColourPickerBesideTheCursorFocusedAndBuiltAnewEachTime) {
  pointer_to(1900, 500);
  on_worker([] {
    open_color_picker_window(*app_, "#ff0000");
    const xcb_window_t first = x_->find_one("Morvane \xE2\x80\x94 Color");
    ASSERT_NE(first, XCB_WINDOW_NONE);
    EXPECT_TRUE(eventually([&] { return x_->geometry(first) == Geometry{1602, 518, 280, 250}; })) << x_->geometry(first);
    EXPECT_TRUE(eventually([&] { return x_->focused(first); }));

    open_color_picker_window(*app_, "#00ff00");
    EXPECT_TRUE(eventually([&] { return !x_->exists(first); }));
    const auto now = x_->find("Morvane \xE2\x80\x94 Color");
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], first);
    shell_->close("colorpicker");
  });
}

TEST_F(WindowsOnX, FlashIsClickThroughAndClosesItself) {
  on_worker([] {
    show_capture_flash(*app_, 0, 0, 1920, 1080, 1.0f);
    // It lives 800 ms: hold the main loop (from a task queued ahead of the timer's close) while the checks
    // talk to the X server directly, however slow the machine is.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> synced;
    shell_->post([released, &synced] {
      shell_->sync_display();
      synced.set_value();
      released.wait();
    });
    synced.get_future().wait();
    const xcb_window_t flash = x_->find_one("Morvane");
    EXPECT_NE(flash, XCB_WINDOW_NONE);
    EXPECT_TRUE(x_->viewable(flash));
    EXPECT_TRUE(x_->override_redirect(flash));
    EXPECT_EQ(x_->geometry(flash), (Geometry{0, 0, 1920, 1080}));
    EXPECT_EQ(x_->shape(flash, XCB_SHAPE_SK_INPUT).first, 0);  // no input region: clicks go through
    release.set_value();
    EXPECT_TRUE(eventually([&] { return flash != XCB_WINDOW_NONE && !x_->exists(flash); }, 10000));
  });
}

TEST_F(WindowsOnX, RecordingBorderIsAClickThroughRingThatLeavesTheRegionUnpainted) {
  on_worker([] {
    // The region is exactly the painted window's client area.
    const Geometry painted = x_->geometry(painter_->windows.at(0));
    ASSERT_EQ(painted.width, 640);
    const MonitorArea monitor{0, 0, 1920, 1080, 1.0f};
    const DeviceRect region{painted.x, painted.y, 640, 480};
    open_gif_recording_windows(*app_, monitor, region, 0);
    const xcb_window_t border = x_->find_one("Morvane Recording");
    const xcb_window_t controls = x_->find_one("Morvane Recording Controls");
    ASSERT_NE(border, XCB_WINDOW_NONE);
    ASSERT_NE(controls, XCB_WINDOW_NONE);
    const Geometry ring{painted.x - 3, painted.y - 3, 646, 486};
    EXPECT_TRUE(eventually([&] { return x_->viewable(border) && x_->geometry(border) == ring; })) << x_->geometry(border);
    EXPECT_TRUE(x_->override_redirect(border));  // no window manager moves it or raises others over it
    EXPECT_TRUE(eventually([&] { return x_->shape(border, XCB_SHAPE_SK_INPUT).first == 0; }));
    EXPECT_TRUE(eventually([&] { return x_->shape(border, XCB_SHAPE_SK_BOUNDING).second == 646L * 486 - 640L * 480; }))
        << x_->shape(border, XCB_SHAPE_SK_BOUNDING).second;  // the 3-px ring

    // Centred 13 px below the region and focused; the size holds once the page has laid out.
    const Geometry below{painted.x + 320 - 130, painted.y + 480 + 13, 260, 52};
    EXPECT_TRUE(eventually([&] { return x_->geometry(controls) == below; })) << x_->geometry(controls);
    EXPECT_TRUE(eventually([&] { return x_->focused(controls); }));
    EXPECT_TRUE(eventually([&] { return x_->has_state(controls, "_NET_WM_STATE_ABOVE"); }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x_->geometry(controls), below);

    // Without a compositor the inside would be painted over; the ring leaves the window below showing,
    // and is itself the danger red on every side.
    for (auto [dx, dy] : {std::pair{0, 0}, {320, 240}, {639, 479}})
      EXPECT_EQ(x_->pixel(painted.x + dx, painted.y + dy), kPainted) << dx << "," << dy;
    for (auto [dx, dy] : {std::pair{-3, -3}, {320, -1}, {642, 240}, {-2, 482}})
      EXPECT_TRUE(eventually([&] { return x_->pixel(painted.x + dx, painted.y + dy) == 0xFF3B30u; }))
          << dx << "," << dy << ": " << std::hex << x_->pixel(painted.x + dx, painted.y + dy);

    // A window opened and raised later stays below the border.
    open_settings_window(*app_);
    const xcb_window_t settings = x_->find_one("Morvane \xE2\x80\x94 Settings");
    EXPECT_TRUE(eventually([&] { return x_->viewable(settings) && x_->focused(settings); }));
    EXPECT_GT(x_->stacking_index(border), x_->stacking_index(settings));
    shell_->close("settings");

    close_gif_recording_windows(*app_);
    EXPECT_TRUE(eventually([&] { return !x_->exists(border) && !x_->exists(controls); }));
    close_gif_recording_windows(*app_);
  });
}

TEST_F(WindowsOnX, ScrollControlsOverAFullMonitorShortenTheRegion) {
  on_worker([] {
    const DeviceRect used = open_scroll_capture_windows(*app_, {0, 0, 1920, 1080, 1.0f}, {0, 0, 1920, 1080});
    EXPECT_EQ(used.height, 907u);
    const xcb_window_t border = x_->find_one("Morvane Scrolling Capture");
    const xcb_window_t controls = x_->find_one("Morvane Scrolling Capture Controls");
    ASSERT_NE(border, XCB_WINDOW_NONE);
    // Off the screen by its 3 px on the top and left, where a window manager would not have put it.
    EXPECT_TRUE(eventually([&] { return x_->geometry(border) == Geometry{-3, -3, 1926, 913}; })) << x_->geometry(border);
    EXPECT_TRUE(eventually([&] { return x_->geometry(controls) == Geometry{800, 920, 320, 150}; })) << x_->geometry(controls);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(x_->focused(controls));  // Enter and Escape go to the capture's hotkeys
    close_scroll_capture_windows(*app_);
  });
}

TEST_F(WindowsOnX, PinEdgeDragKeepsTheImageRatioInFloats) {
  on_worker([] {
    open_pin_window(*app_, "/tmp/a b.png", 1920, 1080);
    const xcb_window_t pin = x_->find_one("Morvane Pin");
    ASSERT_NE(pin, XCB_WINDOW_NONE);
    EXPECT_TRUE(eventually([&] { return x_->viewable(pin) && x_->geometry(pin) == Geometry{120, 120, 760, 428}; }))
        << x_->geometry(pin);
    EXPECT_TRUE(x_->has_state(pin, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(x_->has_state(pin, "_NET_WM_STATE_SKIP_TASKBAR"));

    // Without a compositing manager the window shows, and takes the pointer, once its page has reported
    // its frame: the whole window less the rounding of its corners.
    EXPECT_TRUE(eventually([&] {
      const auto [rects, area] = x_->shape(pin, XCB_SHAPE_SK_BOUNDING);
      return rects > 1 && area > 760L * 428 - 4 * 100;
    }, 30000)) << x_->shape(pin, XCB_SHAPE_SK_BOUNDING).first << " rectangles, "
               << x_->shape(pin, XCB_SHAPE_SK_BOUNDING).second << " pixels";

    // Grab the right edge band and pull it 240 px: 1000 wide, and 1000 / 1.7777778f = 562.5 -> 563 high.
    const Geometry g = x_->geometry(pin);
    const int edge_x = g.x + g.width - 2;
    const int mid_y = g.y + g.height / 2;
    pointer_to(edge_x, mid_y);
    button(true);
    for (int step = 1; step <= 4; ++step) pointer_to(edge_x + 60 * step, mid_y);
    button(false);
    EXPECT_TRUE(eventually([&] { return x_->geometry(pin) == Geometry{120, 120, 1000, 563}; })) << x_->geometry(pin);

    // Locked by its page (click-through), unlocked for all.
    shell_->set_ignore_cursor_events("pin-1", true);
    EXPECT_TRUE(eventually([&] { return x_->shape(pin, XCB_SHAPE_SK_INPUT).first == 0; }));
    unlock_pins(*app_);
    EXPECT_TRUE(eventually([&] { return x_->shape(pin, XCB_SHAPE_SK_INPUT).first > 0; }));

    close_pin_windows(*app_);
    EXPECT_TRUE(eventually([&] { return !x_->exists(pin); }));
  });
}

}  // namespace
}  // namespace morvane
