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

#include "base/log.hpp"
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

// An upload image for a pixmap: in memory shared with the server where the display offers it, so the copy
// into the pixmap is the server's.
cairo_surface_t* upload_for(ShellWindow& w, cairo_surface_t* pixmap, std::uint32_t width, std::uint32_t height) {
  const cairo_format_t format =
      gdk_visual_get_depth(gtk_widget_get_visual(w.window)) == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  cairo_surface_t* upload =
      cairo_surface_create_similar_image(pixmap, format, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(upload) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(upload);
    return nullptr;
  }
  return upload;
}

// The window's pixmaps and upload images for a picture of this size (made anew for another size; the
// uploads alone when another thread holds the window's); false when the display refuses them.
bool ensure_backdrop(ShellWindow& w, std::uint32_t width, std::uint32_t height) {
  if (w.backdrop_pixmap && (w.backdrop_width != width || w.backdrop_height != height)) release_backdrop(w);
  const bool clear = w.paints_itself && w.backdrop_dimming > 0;
  if (!w.backdrop_pixmap) {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    gdk_x11_display_error_trap_push(display);
    w.backdrop_pixmap = pixmap_surface(w, width, height);
    if (clear) w.clear_pixmap = pixmap_surface(w, width, height);
    if (w.paints_itself) w.back_buffer = pixmap_surface(w, width, height);
    const int error = gdk_x11_display_error_trap_pop(display);  // waits for the server's answer
    w.backdrop_width = width;
    w.backdrop_height = height;
    if (error || !w.backdrop_pixmap || (clear && !w.clear_pixmap) || (w.paints_itself && !w.back_buffer)) {
      log_format("shell", "window %s: no pixmaps of %ux%u for its backdrop (X error %d)", w.label.c_str(),
                 width, height, error);
      release_backdrop(w);
      return false;
    }
    if (w.back_buffer) {
      const double scale = w.shell->gdk_scale();
      cairo_surface_set_device_scale(w.back_buffer, scale, scale);
    }
  }
  if (!w.backdrop_upload && !(w.backdrop_upload = upload_for(w, w.backdrop_pixmap, width, height))) return false;
  if (clear && !w.clear_upload && !(w.clear_upload = upload_for(w, w.clear_pixmap, width, height))) return false;
  return true;
}

// RGBA rows into the upload images (cairo's native-endian 0xAARRGGBB, the X server's 24- and 32-bit
// TrueColor layout), opaque (a screen has no alpha): `dimmed` under the dimming, black of that opacity
// laid over each channel as the server's own compositing rounds it, c * keep / 255 with keep = 255 -
// alpha, and `clear` (when given) as it is; in one pass over the frame, four pixels at a time where SSE2 is
// there.
void convert(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, double dimming,
             cairo_surface_t* dimmed, cairo_surface_t* clear) {
  const unsigned keep = 255u - static_cast<unsigned>(std::lround(std::clamp(dimming, 0.0, 1.0) * 255));
  const auto dim = [keep](unsigned c) {
    const unsigned t = c * keep + 0x80;
    return ((t >> 8) + t) >> 8;
  };
  unsigned char* out = cairo_image_surface_get_data(dimmed);
  const int stride = cairo_image_surface_get_stride(dimmed);
  unsigned char* clear_out = clear ? cairo_image_surface_get_data(clear) : nullptr;
  const int clear_stride = clear ? cairo_image_surface_get_stride(clear) : 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
  const __m128i factor = _mm_set1_epi16(static_cast<short>(keep)), opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  // Eight 16-bit channels (two pixels, R G B A each) turned into B G R A, and dimmed.
  const auto swap = [](__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  };
  const auto dim_half = [&](__m128i x) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, factor), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
#endif
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
    auto* clear_row = clear_out ? reinterpret_cast<std::uint32_t*>(clear_out + static_cast<std::size_t>(y) * clear_stride) : nullptr;
    std::uint32_t x = 0;
#ifdef __SSE2__
    for (; x + 4 <= width; x += 4, in += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i lo = swap(_mm_unpacklo_epi8(v, zero)), hi = swap(_mm_unpackhi_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                       _mm_or_si128(_mm_packus_epi16(dim_half(lo), dim_half(hi)), opaque));
      if (clear_row) _mm_storeu_si128(reinterpret_cast<__m128i*>(clear_row + x), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#endif
    for (; x < width; ++x, in += 4) {
      row[x] = 0xff000000u | (dim(in[0]) << 16) | (dim(in[1]) << 8) | dim(in[2]);
      if (clear_row) clear_row[x] = 0xff000000u | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    }
  }
}

// The picture into the pixmap: the server's copy, carried out before the window's map that follows it on
// the same connection.
void fill_pixmap(cairo_surface_t* upload, cairo_surface_t* pixmap) {
  cairo_surface_mark_dirty(upload);
  cairo_t* cr = cairo_create(pixmap);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, upload, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(pixmap);
}

// How long a new picture keeps the page's own off the window at most: a page that never reports (it
// failed to load) is shown after it, over the dimmed picture. Long enough for a busy machine, where a
// page's first frames can take seconds: until the page reports, the window shows the frozen screen under
// the dimming, as the page would.
constexpr guint kPageHoldMs = 10000;
// How long a reported page waits for its next frame at most: the frame it sends after its report travels
// apart from the report and may have been drawn before the report came, leaving none to wait for.
constexpr guint kNextFrameMs = 100;

// One picture pixel per physical pixel of the window, at the top left of `cr` (in the window's units).
void paint_picture(cairo_t* cr, cairo_surface_t* picture, double scale) {
  cairo_save(cr);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The web view's frame taken without a pixel of it reaching the server: the web view still has to draw
// each frame it is sent, since the page's next frame waits for that (WebKit paces the page by it).
void swallow_page_frame(ShellWindow& w, GtkWidget* widget) {
  cairo_surface_t* pixel = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(pixel);
  gtk_container_propagate_draw(GTK_CONTAINER(widget), GTK_WIDGET(w.view), cr);
  cairo_destroy(cr);
  cairo_surface_destroy(pixel);
}

// A window that paints itself: nothing while the page is held (the server shows the X background), else
// the picture and the page over it composed in the back buffer, then copied to the window.
void paint_itself(ShellWindow& w, GtkWidget* widget, cairo_t* cr) {
  bool released = false;
  if (w.page_held && w.release_on_next_frame) {
    // The web view has just been handed a frame that came after the page's report: shown in this very
    // paint, not one frame-clock turn later.
    w.release_on_next_frame = false;
    w.page_held = false;
    released = true;
    if (trace_enabled()) trace_step("window: page released " + w.label);
  }
  if (w.page_held) {
    if (trace_enabled()) trace_step("window: page frame held " + w.label);
    // The dimmed picture again, straight to the window (a copy inside the server, no double buffer):
    // left unpainted, the window let the screen under it through in some polls of the framebuffer.
    paint_picture(cr, w.backdrop_pixmap, w.shell->gdk_scale());
    swallow_page_frame(w, widget);
    return;
  }
  if (trace_enabled()) trace_step("window: backdrop and page composed " + w.label);
  GdkRectangle clip{};
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return;
  // The held window showed none of the page: a paint of part of it leaves the rest for the next one.
  if (released && (clip.x > 0 || clip.y > 0 || clip.x + clip.width < gtk_widget_get_allocated_width(widget) ||
                   clip.y + clip.height < gtk_widget_get_allocated_height(widget)))
    gtk_widget_queue_draw(w.window);
  cairo_t* back = cairo_create(w.back_buffer);
  cairo_rectangle(back, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(back);
  // The picture as it is only under a page that said it lays the dimming over it: a page let go by the
  // time limit may not have drawn it yet.
  paint_picture(back, w.clear_pixmap && w.page_reported ? w.clear_pixmap : w.backdrop_pixmap, w.shell->gdk_scale());
  gtk_container_propagate_draw(GTK_CONTAINER(widget), GTK_WIDGET(w.view), back);
  cairo_destroy(back);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w.back_buffer, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Before the window's children: the page above is transparent wherever it has drawn nothing yet.
gboolean on_backdrop_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto& w = *static_cast<ShellWindow*>(data);
  if (!w.backdrop_shown || !w.backdrop_pixmap) return FALSE;
  if (w.paints_itself) {
    paint_itself(w, widget, cr);
    return TRUE;
  }
  if (trace_enabled()) trace_step(std::string(w.page_held ? "window: backdrop alone drawn " : "window: backdrop drawn ") + w.label);
  paint_picture(cr, w.backdrop_pixmap, w.shell->gdk_scale());
  if (!w.page_held) return FALSE;
  // The web view still draws each of its frames (it paces the page by them), into one pixel that is
  // thrown away.
  swallow_page_frame(w, widget);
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
  w.page_reported = false;
  w.release_on_next_frame = false;
  const unsigned hold = ++w.page_hold;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageHoldMs,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<HoldTimeout*>(data);
        ShellWindow* w = t->shell->find(t->label);
        if (w && w->page_hold == t->hold && w->page_held) {
          log_format("shell", "window %s: the page did not report its frozen screen drawn within %u ms",
                     w->label.c_str(), kPageHoldMs);
          release_page(*w, false);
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

void restore_backdrop_after_map(ShellWindow& w) {
  if (!w.backdrop_shown || !w.backdrop_pixmap) return;
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !unmanaged(w)) return;
  apply_backdrop_background(w);
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  XClearWindow(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk));
  gdk_x11_display_error_trap_pop_ignored(display);
}

void release_page(ShellWindow& w, bool reported) {
  if (reported) w.page_reported = true;
  if (!w.page_held) {
    if (reported) gtk_widget_queue_draw(w.window);
    return;
  }
  if (reported && w.paints_itself) {
    // Let go at the next frame the page sends (it sends one after its report: frozen.ts), not at once:
    // the web view may still hold an earlier one, and over the picture as it is an earlier frame without
    // the page's dimming showed the screen undimmed.
    w.release_on_next_frame = true;
    if (trace_enabled()) trace_step("window: page reported " + w.label);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kNextFrameMs,
        [](gpointer data) -> gboolean {
          auto* t = static_cast<HoldTimeout*>(data);
          ShellWindow* w = t->shell->find(t->label);
          if (w && w->page_hold == t->hold && w->page_held && w->release_on_next_frame) release_page(*w, false);
          return G_SOURCE_REMOVE;
        },
        new HoldTimeout{w.shell, w.label, w.page_hold}, [](gpointer data) { delete static_cast<HoldTimeout*>(data); });
    return;
  }
  w.release_on_next_frame = false;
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
  drop(w.clear_upload);
  drop(w.clear_pixmap);
  drop(w.back_buffer);
  w.backdrop_width = w.backdrop_height = 0;
}

namespace {

// Rows [row, row + rows) of `from` painted into `to`, both without a device scale.
void copy_band(cairo_surface_t* from, cairo_surface_t* to, std::uint32_t width, std::uint32_t row, std::uint32_t rows) {
  cairo_t* cr = cairo_create(to);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, row, width, rows);
  cairo_clip(cr);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(to);
}

}  // namespace

void GtkShell::prepare_backdrop(std::string_view label, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return;
  const bool made = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    return w && ensure_backdrop(*w, width, height);
  });
  if (!made) return;
  // A pixmap's memory, and the server's view of an upload image's, fault in page by page at their first
  // touch: in one request each, a 4K picture held every other client for over 100 ms. In bands of about
  // 2 MiB, each carried out before the next is asked, the server serves the others between them; the
  // main loop runs between them too.
  const std::uint32_t band = std::max<std::uint32_t>(1, (2u << 20) / (width * 4));
  for (std::uint32_t row = 0; row < height; row += band) {
    const bool going = impl_->on_main([&] {
      ShellWindow* w = impl_->find(label);
      // A picture set meanwhile has touched them all.
      if (!w || w->backdrop_shown || w->backdrop_width != width || w->backdrop_height != height ||
          !w->backdrop_upload || (w->clear_pixmap && !w->clear_upload))
        return false;
      const std::uint32_t rows = std::min(band, height - row);
      copy_band(w->backdrop_upload, w->backdrop_pixmap, width, row, rows);
      if (w->clear_pixmap) copy_band(w->clear_upload, w->clear_pixmap, width, row, rows);
      if (w->back_buffer) {
        Display* display = cairo_xlib_surface_get_display(w->back_buffer);
        const Drawable to = cairo_xlib_surface_get_drawable(w->back_buffer);
        GC gc = XCreateGC(display, to, 0, nullptr);
        XCopyArea(display, cairo_xlib_surface_get_drawable(w->backdrop_pixmap), to, gc, 0, static_cast<int>(row),
                  width, rows, 0, static_cast<int>(row));
        XFreeGC(display, gc);
      }
      XSync(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w->window)), False);
      return true;
    });
    if (!going) return;
  }
  trace_step("shell: backdrop prepared " + std::string(label));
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
  // The window's upload images, taken over by this thread while they are filled.
  double dimming = 0;
  cairo_surface_t* upload = nullptr;
  cairo_surface_t* clear = nullptr;
  const bool taken = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    if (!w || !ensure_backdrop(*w, width, height)) return false;
    dimming = w->backdrop_dimming;
    upload = std::exchange(w->backdrop_upload, nullptr);
    clear = std::exchange(w->clear_upload, nullptr);
    cairo_surface_flush(upload);
    if (clear) cairo_surface_flush(clear);
    // The server is done reading the last picture from them (a paint of a pixmap, a copy from an image).
    XSync(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w->window)), False);
    return true;
  });
  if (!taken) return false;
  // The conversion, under the window's dimming, runs on the calling thread.
  convert(*rgba, width, height, dimming, upload, clear);
  trace_step("shell: backdrop converted");
  const bool set = impl_->on_main([&] {
    ShellWindow* w = impl_->find(label);
    // Gone, or its surfaces made anew for another size meanwhile (a surface of the display is freed on
    // the main loop).
    if (!w || !w->backdrop_pixmap || w->backdrop_width != width || w->backdrop_height != height ||
        static_cast<bool>(clear) != static_cast<bool>(w->clear_pixmap)) {
      drop(upload);
      drop(clear);
      return false;
    }
    if (w->backdrop_upload) drop(w->backdrop_upload);  // made while these were out
    if (w->clear_upload) drop(w->clear_upload);
    w->backdrop_upload = std::exchange(upload, nullptr);
    w->clear_upload = std::exchange(clear, nullptr);
    fill_pixmap(w->backdrop_upload, w->backdrop_pixmap);
    if (w->clear_pixmap) fill_pixmap(w->clear_upload, w->clear_pixmap);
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
