// The window's backdrop (Shell::set_backdrop): a still picture under a transparent page, kept in the X
// server (see ShellWindow). Each picture is converted once, off the main loop and under the window's
// dimming, into the upload image, which the server copies into the window's pixmap (cairo puts the image
// in memory shared with the server where it can). The pixmap is the window's X background, which the
// server paints into the window the moment it maps, before the application has drawn anything (so the
// window is never seen empty or black), and every paint draws it under the page.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/trace.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

// Frees a surface and, for one over a pixmap of ours, the pixmap.
void drop(cairo_surface_t*& surface) {
  if (!surface) return;
  const bool pixmap = cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_XLIB;
  Display* display = pixmap ? cairo_xlib_surface_get_display(surface) : nullptr;
  const Drawable drawable = pixmap ? cairo_xlib_surface_get_drawable(surface) : 0;
  cairo_surface_destroy(surface);
  if (pixmap) XFreePixmap(display, drawable);
  surface = nullptr;
}

// A pixmap of the window's depth (its X background must have it) and a cairo surface over it.
cairo_surface_t* pixmap_surface(ShellWindow& w, std::uint32_t width, std::uint32_t height) {
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w.window));
  GdkVisual* visual = gtk_widget_get_visual(w.window);
  const Pixmap pixmap = XCreatePixmap(display, gdk_x11_get_default_root_xwindow(), width, height,
                                      static_cast<unsigned>(gdk_visual_get_depth(visual)));
  cairo_surface_t* surface = cairo_xlib_surface_create(display, pixmap, gdk_x11_visual_get_xvisual(visual),
                                                       static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    XFreePixmap(display, pixmap);
    return nullptr;
  }
  return surface;
}

// The window's pixmap and upload image for a picture of this size (made anew for another size; the upload
// alone when another thread holds the window's); false when the display refuses them.
bool ensure_backdrop(ShellWindow& w, std::uint32_t width, std::uint32_t height) {
  if (w.backdrop_pixmap && (w.backdrop_width != width || w.backdrop_height != height)) release_backdrop(w);
  if (!w.backdrop_pixmap) {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    gdk_x11_display_error_trap_push(display);
    w.backdrop_pixmap = pixmap_surface(w, width, height);
    const int error = gdk_x11_display_error_trap_pop(display);  // waits for the server's answer
    w.backdrop_width = width;
    w.backdrop_height = height;
    if (error || !w.backdrop_pixmap) {
      std::fprintf(stderr, "[shell] window %s: no pixmap of %ux%u for its backdrop (X error %d)\n", w.label.c_str(),
                   width, height, error);
      release_backdrop(w);
      return false;
    }
  }
  if (!w.backdrop_upload) {
    // In memory shared with the server where the display offers it: the copy into the pixmap is the
    // server's.
    const cairo_format_t format =
        gdk_visual_get_depth(gtk_widget_get_visual(w.window)) == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    cairo_surface_t* upload = cairo_surface_create_similar_image(w.backdrop_pixmap, format, static_cast<int>(width),
                                                                 static_cast<int>(height));
    if (cairo_surface_status(upload) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(upload);
      return false;
    }
    w.backdrop_upload = upload;
  }
  return true;
}

// RGBA rows into the upload image (cairo's native-endian 0xAARRGGBB, the X server's 24- and 32-bit
// TrueColor layout), opaque (a screen has no alpha), under the dimming: black of that opacity laid over
// each channel as the server's own compositing rounds it, c * keep / 255 with keep = 255 - alpha, in one
// pass over the frame (four pixels at a time where SSE2 is there).
void convert(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, double dimming,
             cairo_surface_t* upload) {
  const unsigned keep = 255u - static_cast<unsigned>(std::lround(std::clamp(dimming, 0.0, 1.0) * 255));
  const auto dim = [keep](unsigned c) {
    const unsigned t = c * keep + 0x80;
    return ((t >> 8) + t) >> 8;
  };
  unsigned char* out = cairo_image_surface_get_data(upload);
  const int stride = cairo_image_surface_get_stride(upload);
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
  const __m128i factor = _mm_set1_epi16(static_cast<short>(keep)), opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  // Eight 16-bit channels (two pixels, R G B A each) dimmed and turned into B G R A.
  const auto half_pixels = [&](__m128i x) {
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, factor), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
#endif
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
    std::uint32_t x = 0;
#ifdef __SSE2__
    for (; x + 4 <= width; x += 4, in += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i packed = _mm_packus_epi16(half_pixels(_mm_unpacklo_epi8(v, zero)), half_pixels(_mm_unpackhi_epi8(v, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(packed, opaque));
    }
#endif
    for (; x < width; ++x, in += 4) row[x] = 0xff000000u | (dim(in[0]) << 16) | (dim(in[1]) << 8) | dim(in[2]);
  }
}

// The picture into the pixmap: the server's copy, carried out before the window's map that follows it on
// the same connection.
void fill_pixmap(ShellWindow& w) {
  cairo_surface_mark_dirty(w.backdrop_upload);
  cairo_t* cr = cairo_create(w.backdrop_pixmap);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.backdrop_upload, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.backdrop_pixmap);
}

// How long a new picture keeps the page's own off the window at most: a page that never reports (it
// failed to load, its process was restarted) is shown after it.
constexpr guint kPageHoldMs = 2000;

// Before the window's children: the page above is transparent wherever it has drawn nothing yet.
gboolean on_backdrop_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.backdrop_shown || !w.backdrop_pixmap) return FALSE;
  if (trace_enabled()) trace_step(std::string(w.page_held ? "window: backdrop alone drawn " : "window: backdrop drawn ") + w.label);
  cairo_save(cr);
  // One picture pixel per physical pixel of the window.
  const double scale = w.shell->gdk_scale();
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.backdrop_pixmap, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!w.page_held) return FALSE;
  // The web view still draws each of its frames (it paces the page by them), into one pixel that is
  // thrown away.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 1, 1);
  cairo_clip(cr);
  cairo_push_group(cr);
  gtk_container_propagate_draw(GTK_CONTAINER(widget), GTK_WIDGET(w.view), cr);
  cairo_pattern_destroy(cairo_pop_group(cr));
  cairo_restore(cr);
  return TRUE;
}

struct HoldTimeout {
  GtkShell::Impl* shell;
  std::string label;
  unsigned hold;
};

// A new picture: the page's own drawing is kept off the window until it reports it (with the web process
// extension, which carries the report; without it there is none to wait for).
void hold_page(ShellWindow& w) {
  if (!w.shell->web_extension) return;
  w.page_held = true;
  const unsigned hold = ++w.page_hold;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageHoldMs,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<HoldTimeout*>(data);
        ShellWindow* w = t->shell->find(t->label);
        if (w && w->page_hold == t->hold && w->page_held) {
          std::fprintf(stderr, "[shell] window %s: the page did not report its frozen screen drawn within %u ms\n",
                       w->label.c_str(), kPageHoldMs);
          release_page(*w);
        }
        return G_SOURCE_REMOVE;
      },
      new HoldTimeout{w.shell, w.label, hold}, [](gpointer data) { delete static_cast<HoldTimeout*>(data); });
}

}  // namespace

void apply_backdrop_background(ShellWindow& w) {
  if (!w.backdrop_pixmap) return;
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  const Pixmap pixmap = w.backdrop_shown ? cairo_xlib_surface_get_drawable(w.backdrop_pixmap) : 0;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  // None: the server leaves what the window covers until it is painted; never an earlier picture.
  XSetWindowBackgroundPixmap(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), pixmap);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void release_page(ShellWindow& w) {
  if (!w.page_held) return;
  w.page_held = false;
  if (trace_enabled()) trace_step("window: page released " + w.label);
  gtk_widget_queue_draw(w.window);
}

void release_backdrop(ShellWindow& w) {
  w.page_held = false;
  w.backdrop_shown = false;
  apply_backdrop_background(w);
  drop(w.backdrop_upload);
  drop(w.backdrop_pixmap);
  w.backdrop_width = w.backdrop_height = 0;
}

bool GtkShell::set_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height, SharedBytes rgba) {
  if (!rgba) {
    // Taken away, but the surfaces stay for the next picture.
    return impl_->on_main([&] {
      ShellWindow* w = impl_->find(label);
      if (!w) return false;
      w->page_held = false;
      if (w->backdrop_shown) {
        w->backdrop_shown = false;
        apply_backdrop_background(*w);
        gtk_widget_queue_draw(w->window);
      }
      return true;
    });
  }
  if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
      rgba->size() != static_cast<std::size_t>(width) * height * 4)
    return false;
  // The window's upload image, taken over by this thread while it is filled.
  double dimming = 0;
  const std::optional<cairo_surface_t*> taken = impl_->on_main([&]() -> std::optional<cairo_surface_t*> {
    ShellWindow* w = impl_->find(label);
    if (!w || !ensure_backdrop(*w, width, height)) return std::nullopt;
    dimming = w->backdrop_dimming;
    cairo_surface_t* upload = std::exchange(w->backdrop_upload, nullptr);
    cairo_surface_flush(upload);
    // The server is done reading the last picture from it (a paint of the pixmap, a copy from the image).
    XSync(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w->window)), False);
    return upload;
  });
  if (!taken) return false;
  cairo_surface_t* upload = *taken;
  // The conversion, under the window's dimming, runs on the calling thread.
  convert(*rgba, width, height, dimming, upload);
  trace_step("shell: backdrop converted");
  const bool set = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    // Gone, or its surfaces made anew for another size meanwhile (a surface of the display is freed on
    // the main loop).
    if (!w || !w->backdrop_pixmap || w->backdrop_width != width || w->backdrop_height != height) {
      drop(upload);
      return false;
    }
    if (w->backdrop_upload) drop(w->backdrop_upload);  // made while this one was out
    w->backdrop_upload = std::exchange(upload, nullptr);
    fill_pixmap(*w);
    trace_step("shell: backdrop sent to the X server");
    w->backdrop_shown = true;
    hold_page(*w);
    apply_backdrop_background(*w);
    if (!w->backdrop_signal_connected) {
      g_signal_connect(w->window, "draw", G_CALLBACK(on_backdrop_draw), w);
      w->backdrop_signal_connected = true;
    }
    gtk_widget_queue_draw(w->window);
    return true;
  });
  return set;
}

}  // namespace morvane
