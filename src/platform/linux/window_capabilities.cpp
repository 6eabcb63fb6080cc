// What the window factory asks of GtkShell beyond the basics: build errors, page scripts, the edge band
// that resizes a pin through its rule, the ring-shaped borders, capture exclusion and a display sync.
#include <gdk/gdkx.h>

#include <cmath>
#include <optional>
#include <utility>

#include "base/trace.hpp"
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
void apply_frame_shape(ShellWindow& w, int width, int height) {
  if (w.frame_px == 0) {
    gtk_widget_shape_combine_region(w.window, nullptr);
    return;
  }
  const int s = w.shell->gdk_scale();
  const int t = static_cast<int>((w.frame_px + s - 1) / s);
  const cairo_rectangle_int_t outer{0, 0, width, height};
  cairo_region_t* ring = cairo_region_create_rectangle(&outer);
  if (width > 2 * t && height > 2 * t) {
    const cairo_rectangle_int_t inner{t, t, width - 2 * t, height - 2 * t};
    cairo_region_subtract_rectangle(ring, &inner);
  }
  gtk_widget_shape_combine_region(w.window, ring);
  cairo_region_destroy(ring);
}

void on_frame_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  apply_frame_shape(w, allocation->width, allocation->height);
}

}  // namespace

std::optional<std::string> GtkShell::build_window(const WindowSpec& spec) {
  return impl_->on_main([&]() -> std::optional<std::string> {
    if (spec.label.empty()) return std::string("a window needs a label");
    if (impl_->find(spec.label)) return "a window labelled " + spec.label + " already exists";
    ShellWindow* w = morvane::build_window(*impl_, spec);
    if (!w) return "the window " + spec.label + " could not be built";
    if (spec.focused && spec.visible && !spec.unmanaged) {
      // Presented with a fresh server time: a window opened from a hotkey or worker thread would
      // otherwise lose to focus-stealing prevention. The page's web view takes the keys.
      GdkWindow* gdk = gtk_widget_get_window(w->window);
      const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
      gtk_window_present_with_time(GTK_WINDOW(w->window), time);
      gtk_widget_grab_focus(GTK_WIDGET(w->view));
    }
    return std::nullopt;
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
    if (!w->frame_signal_connected) {
      g_signal_connect(w->window, "size-allocate", G_CALLBACK(on_frame_allocate), w);
      w->frame_signal_connected = true;
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    apply_frame_shape(*w, width, height);
    return true;
  });
}

namespace {

// Before the window's children: the page above is transparent wherever it has drawn nothing yet.
gboolean on_backdrop_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.backdrop) return FALSE;
  if (trace_enabled()) trace_step("window: backdrop drawn " + w.label);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.backdrop, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

bool fits(cairo_surface_t* surface, std::uint32_t width, std::uint32_t height) {
  return surface && cairo_image_surface_get_width(surface) == static_cast<int>(width) &&
         cairo_image_surface_get_height(surface) == static_cast<int>(height);
}

// RGBA rows into cairo's native-endian premultiplied ARGB, taken as opaque (a screen has no alpha): into
// `reuse` when it is given (a surface of that size), else into a new surface.
cairo_surface_t* backdrop_surface(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                                  cairo_surface_t* reuse) {
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    if (reuse) cairo_surface_destroy(reuse);
    return nullptr;
  }
  cairo_surface_t* surface =
      reuse ? reuse : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
    for (std::uint32_t x = 0; x < width; ++x, in += 4)
      row[x] = 0xff000000u | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

bool GtkShell::set_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height, SharedBytes rgba) {
  if (!rgba) {
    return impl_->on_main([&] {
      ShellWindow* w = impl_->find(label);
      if (!w) return false;
      if (w->backdrop) {
        if (w->spare_backdrop) cairo_surface_destroy(w->spare_backdrop);
        w->spare_backdrop = w->backdrop;
        w->backdrop = nullptr;
        gtk_widget_queue_draw(w->window);
      }
      return true;
    });
  }
  // The window's spare surface of this size, taken over by this thread (the main loop no longer draws it).
  std::optional<cairo_surface_t*> spare = impl_->on_main([&]() -> std::optional<cairo_surface_t*> {
    ShellWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    cairo_surface_t* s = std::exchange(w->spare_backdrop, nullptr);
    if (s && !fits(s, width, height)) {
      cairo_surface_destroy(s);
      s = nullptr;
    }
    return s;
  });
  if (!spare) return false;
  // The conversion runs on the calling thread; only the hand-over is on the main loop.
  cairo_surface_t* surface = backdrop_surface(width, height, *rgba, *spare);
  if (!surface) return false;
  trace_step("shell: backdrop converted");
  const bool found = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w) return false;
    if (w->backdrop) cairo_surface_destroy(w->backdrop);
    // One picture pixel per physical pixel of the window.
    if (surface) cairo_surface_set_device_scale(surface, impl_->gdk_scale(), impl_->gdk_scale());
    w->backdrop = surface;
    surface = nullptr;
    if (!w->backdrop_signal_connected) {
      g_signal_connect(w->window, "draw", G_CALLBACK(on_backdrop_draw), w);
      w->backdrop_signal_connected = true;
    }
    gtk_widget_queue_draw(w->window);
    return true;
  });
  if (surface) cairo_surface_destroy(surface);
  return found;
}

// X11 has no way to keep a window out of other clients' screen grabs.
bool GtkShell::set_excluded_from_capture(std::string_view) { return false; }

void GtkShell::sync_display() {
  impl_->on_main([] {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  });
}

}  // namespace morvane
