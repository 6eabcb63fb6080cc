/*
 * Gives access to the PNG bytes linked into the executable, decodes them with gdk-pixbuf into a
 * tightly packed RGBA image, and installs that image as GTK's default window icon. Each function
 * builds on the one before it, and a failed decode simply leaves the default icon unset.
 */
#include "platform/linux/app_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>

// The two symbols bound the embedded bytes; the PNG's size is the end address minus the start
// address.
extern "C" const unsigned char morvane_icon_png[];
extern "C" const unsigned char morvane_icon_png_end[];

namespace morvane {

std::span<const unsigned char> app_icon_png() {
  return {morvane_icon_png, static_cast<std::size_t>(morvane_icon_png_end - morvane_icon_png)};
}

std::optional<RgbaImage> app_icon_image() {
  const auto png = app_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader, so its pixels are copied out before the loader is released
  // at the end.
  GdkPixbuf* pixbuf = (written && closed) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<RgbaImage> image;
  // Only 8-bit samples with four channels including alpha are accepted; any other layout yields
  // nullopt.
  if (pixbuf && gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4 &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    // Copied row by row because the pixbuf's rowstride may include padding; a width of 10 copies
    // 40 bytes per row whatever the stride.
    for (std::uint32_t y = 0; y < out.height; ++y)
      std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4,
                  src + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(out.width) * 4);
    image = std::move(out);
  }
  g_object_unref(loader);
  return image;
}

void set_default_window_icon() {
  const std::optional<RgbaImage> icon = app_icon_image();
  if (!icon) return;
  GBytes* bytes = g_bytes_new(icon->pixels.data(), icon->pixels.size());
  // The stride is width × 4, matching the packed buffer; the pixbuf keeps a reference on the
  // bytes, so dropping the local references afterwards leaves the data with GTK's pixbuf.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace morvane
