// What the window factory asks of GtkShell beyond the basics: build errors, page scripts, the edge band
// that resizes a pin through its rule, the bounding shapes (ring-shaped borders, and without a compositing
// manager the parts a page draws), capture exclusion and a display sync (the backdrop is in backdrop.cpp).
#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

// Pointer distance from an edge, in GTK pixels, at which a drag resizes instead of reaching the page.
constexpr double kEdgeBandPx = 6;

std::optional<ResizeEdge> edge_at(double x, double y, int width, int height) {
  const bool left = x < kEdgeBandPx;
  const bool right = x >= width - kEdgeBandPx;
  const bool top = y < kEdgeBandPx;
  const bool bottom = y >= height - kEdgeBandPx;
  if (top && left) return ResizeEdge::kTopLeft;
  if (top && right) return ResizeEdge::kTopRight;
  if (bottom && left) return ResizeEdge::kBottomLeft;
  if (bottom && right) return ResizeEdge::kBottomRight;
  if (left) return ResizeEdge::kLeft;
  if (right) return ResizeEdge::kRight;
  if (top) return ResizeEdge::kTop;
  if (bottom) return ResizeEdge::kBottom;
  return std::nullopt;
}

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::kLeft:
    case ResizeEdge::kRight:
      return "ew-resize";
    case ResizeEdge::kTop:
    case ResizeEdge::kBottom:
      return "ns-resize";
    case ResizeEdge::kTopLeft:
    case ResizeEdge::kBottomRight:
      return "nwse-resize";
    case ResizeEdge::kTopRight:
    case ResizeEdge::kBottomLeft:
      return "nesw-resize";
  }
  return "default";
}

bool moves_left(ResizeEdge e) { return e == ResizeEdge::kLeft || e == ResizeEdge::kTopLeft || e == ResizeEdge::kBottomLeft; }
bool moves_right(ResizeEdge e) { return e == ResizeEdge::kRight || e == ResizeEdge::kTopRight || e == ResizeEdge::kBottomRight; }
bool moves_top(ResizeEdge e) { return e == ResizeEdge::kTop || e == ResizeEdge::kTopLeft || e == ResizeEdge::kTopRight; }
bool moves_bottom(ResizeEdge e) { return e == ResizeEdge::kBottom || e == ResizeEdge::kBottomLeft || e == ResizeEdge::kBottomRight; }

PhysicalRect window_rect(ShellWindow& w, int gdk_scale) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  return {x * gdk_scale, y * gdk_scale, (x + width) * gdk_scale, (y + height) * gdk_scale};
}

void set_edge_cursor(ShellWindow& w, GdkWindow* window, std::optional<ResizeEdge> edge) {
  if (!edge) {
    if (w.edge_cursor_set) gdk_window_set_cursor(window, nullptr);
    w.edge_cursor_set = false;
    return;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), cursor_name(*edge));
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
  w.edge_cursor_set = true;
}

// The handlers run before the web view's own, so a press in the band never reaches the page.
gboolean on_edge_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.resize_rule || event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(w.view));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(w.view));
  const auto edge = edge_at(event->x, event->y, width, height);
  if (!edge) return FALSE;
  w.dragged_edge = edge;
  w.drag_start_rect = window_rect(w, w.shell->gdk_scale());
  w.drag_start_x_root = event->x_root;
  w.drag_start_y_root = event->y_root;
  // The pointer stays ours while it leaves the window.
  GdkSeat* seat = gdk_event_get_seat(reinterpret_cast<GdkEvent*>(event));
  if (seat)
    gdk_seat_grab(seat, event->window, GDK_SEAT_CAPABILITY_POINTER, FALSE, nullptr,
                  reinterpret_cast<GdkEvent*>(event), nullptr, nullptr);
  return TRUE;
}

gboolean on_edge_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.resize_rule) return FALSE;
  if (!w.dragged_edge) {
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(w.view));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(w.view));
    const auto edge = edge_at(event->x, event->y, width, height);
    set_edge_cursor(w, event->window, edge);
    return edge ? TRUE : FALSE;
  }
  const ResizeEdge edge = *w.dragged_edge;
  const int s = w.shell->gdk_scale();
  const auto dx = static_cast<std::int32_t>(std::lround((event->x_root - w.drag_start_x_root) * s));
  const auto dy = static_cast<std::int32_t>(std::lround((event->y_root - w.drag_start_y_root) * s));
  PhysicalRect proposed = w.drag_start_rect;
  if (moves_left(edge)) proposed.left += dx;
  if (moves_right(edge)) proposed.right += dx;
  if (moves_top(edge)) proposed.top += dy;
  if (moves_bottom(edge)) proposed.bottom += dy;
  const PhysicalRect r = w.resize_rule(edge, proposed);
  const int width = std::max(1, (r.right - r.left) / s);
  const int height = std::max(1, (r.bottom - r.top) / s);
  gtk_window_move(GTK_WINDOW(w.window), r.left / s, r.top / s);
  gtk_window_resize(GTK_WINDOW(w.window), width, height);
  return TRUE;
}

gboolean on_edge_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.dragged_edge || event->button != 1) return FALSE;
  w.dragged_edge.reset();
  if (GdkSeat* seat = gdk_event_get_seat(reinterpret_cast<GdkEvent*>(event))) gdk_seat_ungrab(seat);
  return TRUE;
}

// The ring: the window's rectangle less its inside, in GTK pixels.
cairo_region_t* frame_region(const ShellWindow& w, int width, int height) {
  const int s = w.shell->gdk_scale();
  const int t = static_cast<int>((w.frame_px + s - 1) / s);
  const cairo_rectangle_int_t outer{0, 0, width, height};
  cairo_region_t* ring = cairo_region_create_rectangle(&outer);
  if (width > 2 * t && height > 2 * t) {
    const cairo_rectangle_int_t inner{t, t, width - 2 * t, height - 2 * t};
    cairo_region_subtract_rectangle(ring, &inner);
  }
  return ring;
}

// What the page reported it draws, in GTK pixels.
cairo_region_t* page_region(const ShellWindow& w) {
  cairo_region_t* region = cairo_region_create();
  for (const PixelRect& p : shape_pixels(w.page_shape, w.gtk_per_css)) {
    const cairo_rectangle_int_t r{p.x, p.y, p.width, p.height};
    cairo_region_union_rectangle(region, &r);
  }
  return region;
}

void on_shape_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  apply_bounding_shape(w, allocation->width, allocation->height);
}

void connect_shape_allocate(ShellWindow& w) {
  if (w.shape_signal_connected) return;
  g_signal_connect(w.window, "size-allocate", G_CALLBACK(on_shape_allocate), &w);
  w.shape_signal_connected = true;
}

void on_composited_changed(GdkScreen* screen, gpointer data) {
  auto& shell = *static_cast<GtkShell::Impl*>(data);
  const bool composited = gdk_screen_is_composited(screen);
  if (composited == shell.composited) return;
  shell.composited = composited;
  log_format("shell", "a compositing manager %s", composited ? "runs now" : "no longer runs");
  for (auto& [label, w] : shell.windows)
    if (w->page_shaped) apply_bounding_shape(*w);
}

}  // namespace

Result<> GtkShell::build_window(const WindowSpec& spec) {
  return impl_->on_main([&]() -> Result<> {
    if (spec.label.empty()) return window_build_failure(spec, "a window needs a label");
    if (impl_->find(spec.label)) return window_build_failure(spec, "a window labelled " + spec.label + " already exists");
    ShellWindow* w = morvane::build_window(*impl_, spec);
    if (!w) return window_build_failure(spec, "the window " + spec.label + " could not be built");
    if (spec.focused && spec.visible && !spec.unmanaged) {
      // Presented with a fresh server time: a window opened from a hotkey or worker thread would
      // otherwise lose to focus-stealing prevention. The page's web view takes the keys.
      GdkWindow* gdk = gtk_widget_get_window(w->window);
      const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
      gtk_window_present_with_time(GTK_WINDOW(w->window), time);
      gtk_widget_grab_focus(GTK_WIDGET(w->view));
    }
    return {};
  });
}

bool GtkShell::evaluate_script(std::string_view label, std::string_view script) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
  });
}

bool GtkShell::set_resize_rule(std::string_view label, ResizeRule rule) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    w->resize_rule = std::move(rule);
    if (!w->edge_signals_connected) {
      gtk_widget_add_events(GTK_WIDGET(w->view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
      g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_edge_press), w);
      g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_edge_motion), w);
      g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_edge_release), w);
      w->edge_signals_connected = true;
    }
    return true;
  });
}

bool GtkShell::set_frame_shape(std::string_view label, std::uint32_t thickness_px) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    w->frame_px = thickness_px;
    connect_shape_allocate(*w);
    apply_bounding_shape(*w);
    return true;
  });
}

bool GtkShell::set_page_shape(std::string_view label, std::vector<ShapeRect> rects) {
  return impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    w->page_shape = std::move(rects);
    w->page_shape_reported = true;
    apply_bounding_shape(*w);
    trace_step("window: page shape applied " + w->label);
    return true;
  });
}

bool GtkShell::composited() {
  return impl_->on_main([&] { return impl_->composited; });
}

void watch_compositing(GtkShell::Impl& shell) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  // GDK follows the owner of the _NET_WM_CM_S<n> selection through XFixes selection events.
  shell.composited = gdk_screen_is_composited(screen);
  g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), &shell);
}

void apply_bounding_shape(ShellWindow& w, int width, int height) {
  // Set on the X window itself, not through GTK: GDK clips its own drawing to a shape it is given, and
  // as that shape moves its clip falls behind the server's, so rows inside the new shape were never
  // painted (black without a compositing manager). GDK thus paints the whole window and the server
  // shows the shaped part. Applied again when the window is realized.
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || (w.frame_px == 0 && !w.page_shaped && !w.x_shaped)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return;
  const Window xid = GDK_WINDOW_XID(gdk);
  cairo_region_t* region = nullptr;
  if (w.frame_px > 0) {
    region = frame_region(w, width, height);
  } else if (w.page_shaped && !w.shell->composited) {
    // Nothing shows until the page's first report: the see-through page would be painted black.
    region = w.page_shape_reported ? page_region(w) : cairo_region_create();
  }
  w.x_shaped = region != nullptr;
  if (!region) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  const int s = w.shell->gdk_scale();
  std::vector<XRectangle> rects(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
  for (std::size_t i = 0; i < rects.size(); ++i) {
    cairo_rectangle_int_t r{};
    cairo_region_get_rectangle(region, static_cast<int>(i), &r);
    rects[i] = {static_cast<short>(r.x * s), static_cast<short>(r.y * s), static_cast<unsigned short>(r.width * s),
                static_cast<unsigned short>(r.height * s)};
  }
  cairo_region_destroy(region);
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          Unsorted);
}

void apply_bounding_shape(ShellWindow& w) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  apply_bounding_shape(w, width, height);
}

// X11 has no way to keep a window out of other clients' screen grabs.
bool GtkShell::set_excluded_from_capture(std::string_view) { return false; }

void GtkShell::sync_display() {
  impl_->on_main([] {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  });
}

}  // namespace morvane
