#pragma once
// The GTK side of GtkShell, shared by its files: gtk_shell.cpp (the Shell operations), shell_window.cpp
// (building windows and their signals) and web_schemes.cpp (the asset and IPC schemes).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/asset_server.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/main_queue.hpp"

namespace morvane {

inline constexpr const char* kAssetScheme = "morvane";
inline constexpr const char* kAssetOrigin = "morvane://localhost";
inline constexpr const char* kIpcScheme = "ipc";
// The web process extension (web_extension/frozen_screen.cpp) and its one message.
inline constexpr const char* kWebExtensionFile = "libmorvane-frozen-screen.so";
inline constexpr const char* kFrozenScreenMessage = "morvane-frozen-screen";
// From the page: its picture shows the frozen screen now (window.__morvaneFrozenScreenDrawn).
inline constexpr const char* kFrozenScreenDrawnMessage = "morvane-frozen-screen-drawn";
// From a page made ahead: it has drawn its first frame while it waits (window.__morvaneStandbyDrawn).
inline constexpr const char* kStandbyDrawnMessage = "morvane-standby-drawn";
// The event a window drawn off the screen again after a hide sends its page (Shell::hide_to_standby).
inline constexpr const char* kStandbyEvent = "window-standby";

// A page's subscriptions to events (GtkShell::emit).
inline constexpr std::string_view kListenOp = "plugin:event|listen";
inline constexpr std::string_view kUnlistenOp = "plugin:event|unlisten";

// A thread waiting for a window's map (frozen_screen_share.cpp).
struct MapWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool mapped = false;
};

struct ShellWindow {
  GtkShell::Impl* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool ignore_cursor = false;
  bool minimizable = true;
  bool maximizable = true;
  // The press of a mouse button that is still held over the web view; a page's drag region starts a
  // window move from it.
  GdkEvent* held_button = nullptr;
  // A hidden window comes back where it was.
  std::optional<std::pair<int, int>> position_before_hide;
  int last_x = 0, last_y = 0, last_width = 0, last_height = 0;
  std::int64_t last_reload_us = -10'000'000'000;  // when a crashed page was last loaded again
  // Bounding shape (window_capabilities.cpp): a frame this many physical pixels thick along the edges;
  // else, for a window built with `page_shape` while no compositing manager runs, what the page last
  // reported it draws (nothing before its first report); else the whole window.
  std::uint32_t frame_px = 0;
  bool page_shaped = false;
  std::vector<ShapeRect> page_shape;
  bool page_shape_reported = false;
  bool x_shaped = false;  // the X window has a bounding shape of ours
  bool shape_signal_connected = false;
  // An edge band that resizes the window through the rule (window_capabilities.cpp).
  ResizeRule resize_rule;
  bool edge_signals_connected = false;
  std::optional<ResizeEdge> dragged_edge;
  PhysicalRect drag_start_rect;
  double drag_start_x_root = 0, drag_start_y_root = 0;
  bool edge_cursor_set = false;
  // The picture under the page (set_backdrop), kept in the X server and filled once per picture:
  // `backdrop_upload` holds it in the display's pixel format under the window's dimming (in memory shared
  // with the server where the display offers it) and is copied into the pixmap of `backdrop_pixmap`: the
  // window's X background, which the server shows the moment the window maps, before any paint of ours,
  // and what each paint draws under the page (a copy inside the server). Both stay while the window is
  // hidden and take the next picture of their size: fresh memory, on either side of the connection, is
  // the dear part.
  // (A pixmap in shared memory, written straight by the conversion, showed the first picture later: the
  // server's first touch of each fresh page. docs/bridge.md has the figures.)
  cairo_surface_t* backdrop_upload = nullptr;
  cairo_surface_t* backdrop_pixmap = nullptr;
  std::uint32_t backdrop_width = 0, backdrop_height = 0;  // of all the backdrop's surfaces
  double backdrop_dimming = 0;                            // from the WindowSpec
  double gtk_per_css = 1.0;  // GTK pixels per CSS pixel of its page: the desktop scale ÷ GDK's window scale
  double built_scale = 1.0;  // the desktop scale its page was built for (its zoom was set for it)
  bool backdrop_shown = false;  // a picture is set: painted under the page and the X background
  // A page that reports its drawing (the web process extension is there) over a backdrop: the window
  // paints it itself (GTK's double buffer is off, which made a new window-sized pixmap and a black fill
  // in the server for every frame of the page). While the page is held nothing reaches the server: the X
  // background shows. Once it is released each paint composes, in `back_buffer` (a pixmap kept with the
  // backdrop), the picture under the page and the page, and copies that to the window. Under a dimming
  // the picture under the page is `clear_pixmap`, the picture as it is, and the page lays the dimming
  // (window.__MORVANE__.backdrop tells it so), so that its selection shows the screen undimmed without a
  // copy of the screen in the page.
  bool paints_itself = false;
  cairo_surface_t* clear_upload = nullptr;
  cairo_surface_t* clear_pixmap = nullptr;
  cairo_surface_t* back_buffer = nullptr;
  // The memfd of the last frozen screen handed to the page (frozen_screen_share.cpp), re-used for the next
  // one of the same size; -1 when there is none.
  int frozen_fd = -1;
  std::size_t frozen_fd_bytes = 0;
  bool backdrop_signal_connected = false;
  // From a new picture until the page reports its own drawing of it (or a while has passed): paints show
  // the backdrop alone, so no earlier picture of the page (the last session's, kept by the web view while
  // the window was hidden) or half-built one reaches the screen. `page_hold` counts the pictures, so
  // the time limit of an earlier one lets no later hold go.
  bool page_held = false;
  unsigned page_hold = 0;
  bool page_reported = false;  // since the last picture
  // Reported, but the window paints itself and has not drawn a frame of the page since: the frame the web
  // view holds may be one from before the report (the page's state before its load, or the last session's),
  // so the page stays held until the web view has been handed the next one (release_page).
  bool release_on_next_frame = false;
  // The display has mapped the window since it was last shown (its map event came); the threads waiting
  // for that are woken by it.
  bool map_seen = false;
  std::vector<std::shared_ptr<MapWaiter>> map_waiters;
  // The user asked to close the window and the page is finishing its work first (see on_delete).
  bool closing = false;
  // Its page's first document has committed: the web process it shares runs. A view made related to
  // one whose process is still starting waits with its address (`pending_uri`) until one has: loaded at
  // once, the first page's own load was at times never started, and both pages stayed empty.
  bool committed = false;
  std::string pending_uri;
  // The events the page listens for ("plugin:event|listen"); only those are sent to it. Emptied when a
  // new document comes (a reload), whose listeners are its own.
  std::set<std::string, std::less<>> listened;
  // A capture overlay made ahead is mapped once off the screen, unmanaged, so that its web view draws its
  // first frame of the window's size then and not on the first capture (warm_up, shell_window.cpp). Its
  // map and unmap are no window events, and it counts as hidden.
  bool warming = false;
  bool draw_ahead = false;     // WindowSpec::draw_ahead: drawn off the screen again by hide_to_standby
  int warm_x = 0, warm_y = 0;  // where it goes back to
  unsigned warm_timeout = 0;
};

struct GtkShell::Impl {
  explicit Impl(GtkShellOptions opts);
  ~Impl();

  ShellWindow* find(std::string_view label);
  ShellWindow* find(WebKitWebView* view);

  // Physical pixels per logical pixel (CSS pixel): `desktop_scale`, as the screen facility reads it for
  // the monitors.
  double scale();
  // The zoom that makes a web view's CSS pixels logical pixels: 1 unless GTK's own scale and font
  // resolution, by which WebKit zooms, say otherwise than `scale()`.
  double page_zoom();
  // Physical pixels per GTK (application) pixel.
  int gdk_scale();

  // A page call from the window `label`: admitted, then routed (command router first, then plugin
  // operations), else rejected. Calls that arrive before the ready callback has returned wait.
  void deliver(Invocation&& call);
  void listen(Invocation&& call);
  // Forwards a window event to the handler; answers its decision.
  bool window_event(const std::string& label, WindowEvent event);

  // Runs fn on the main thread and answers its result; inline when already there.
  template <class F>
  auto on_main(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (std::this_thread::get_id() == main_thread) return fn();
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> out{};
    std::exception_ptr error;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    queue->post([&] {
      try {
        if constexpr (std::is_void_v<R>)
          fn();
        else
          out.emplace(fn());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> l(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return done; });
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) return std::move(*out);
  }

  GtkShellOptions options;
  std::thread::id main_thread;
  std::shared_ptr<MainQueue> queue;
  AssetServer assets;
  WebKitWebContext* context = nullptr;
  // The web process extension (web_extension/) was found and set on the context.
  bool web_extension = false;
  WebKitSettings* settings = nullptr;
  WebKitSettings* settings_painted = nullptr;  // the same, without accelerated compositing
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
  // The plain frames of show_frame (frame_window.cpp): X window ids by label.
  std::map<std::string, unsigned long, std::less<>> frames;

  std::mutex handlers_mutex;
  InvokeHandler invoke_handler;
  std::map<std::string, PluginHandler, std::less<>> plugins;
  WindowEventHandler window_event_handler;

  bool ready = false;
  std::vector<Invocation> early_calls;

  // A compositing manager runs: transparent windows show what lies behind them (watch_compositing).
  bool composited = true;
};

// web_schemes.cpp: the shared web context with both schemes registered and, when it is installed beside
// the executable, the web process extension.
WebKitWebContext* create_web_context(GtkShell::Impl& shell);
// shell_window.cpp: builds a window and its web view and starts loading the page; null on failure.
ShellWindow* build_window(GtkShell::Impl& shell, const WindowSpec& spec);
// Applies or lifts the empty input shape of a click-through window (when it is realized).
void apply_input_shape(ShellWindow& w);
// Whether no window manager manages the window (WindowSpec::unmanaged), and gives such a window the keyboard:
// none does it for it (an _NET_ACTIVE_WINDOW request for it is ignored, a click on it focuses nothing). Only
// once it is viewable: its map asked for before on GDK's connection is (an unmanaged window maps at once).
bool unmanaged(ShellWindow& w);
void take_focus(ShellWindow& w, guint32 time);
// Maps a hidden window off the screen, unmanaged, until its page says it has drawn (ShellWindow::warming).
void warm_up(ShellWindow& w);
// Ends an off-screen draw (ShellWindow::warming): unmapped, managed again and back in its place.
void end_warm_up(ShellWindow& w);
// window_capabilities.cpp: follows whether a compositing manager runs, re-shaping the windows when that
// changes; and sets a window's bounding shape from its frame, its page's shape and that (with the
// window's size in GTK pixels, or its current size).
void watch_compositing(GtkShell::Impl& shell);
void apply_bounding_shape(ShellWindow& w, int width, int height);
void apply_bounding_shape(ShellWindow& w);
// backdrop.cpp: makes the backdrop's pixmap the window's X background while a picture is set, none
// otherwise (when it is realized); and frees the backdrop's surfaces and its pixmap.
void apply_backdrop_background(ShellWindow& w);
// After the map of an unmanaged window: GDK maps an override-redirect window with its X background
// unset and then restores the background it knows of, not the backdrop; set again and painted by the
// server at once, the frozen picture shows before the app paints anything.
void restore_backdrop_after_map(ShellWindow& w);
void release_backdrop(ShellWindow& w);
// The page reported that its picture shows the frozen screen (`reported`), or the time limit passed:
// paints draw it again; over the picture as it is only once it has reported.
void release_page(ShellWindow& w, bool reported);

}  // namespace morvane
