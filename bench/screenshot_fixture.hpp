/*
 * Renders a desktop-like test image with cairo and pango and returns it as an RgbaImage.
 * make_screenshot paints a diagonal gradient, then three windows placed on a 1920-wide layout and
 * scaled to the requested width. Each window gets a shadow, a body, a title bar, three round
 * buttons and word-wrapped prose or code drawn through draw_text. It then writes value noise
 * straight into the surface's pixel memory and copies every pixel out as RGBA. Words and noise
 * come from an mt19937 seeded with 42, so they repeat on every call.
 */
#pragma once
// A synthetic but realistic desktop screenshot for codec benchmarks: a wallpaper gradient, application
// windows with title bars, anti-aliased proportional and monospaced text, buttons, and a photo-like panel.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "base/image.hpp"

namespace morvane::bench {

inline void draw_text(cairo_t* cr, const char* font, double x, double y, double width, const std::string& text,
                      double r, double g, double b) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  // Pango widths are in units of 1/PANGO_SCALE pixel, so the pixel width is scaled up before word
  // wrapping applies.
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  // The layout keeps its own copy of the font description, so both can be released once drawing is
  // done.
  pango_font_description_free(desc);
  g_object_unref(layout);
}

inline RgbaImage make_screenshot(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // All design coordinates are multiplied by s; at width 3840, s is 2 and the first window starts
  // at x = 120.
  const double s = width / 1920.0;
  cairo_pattern_t* wallpaper = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgb(wallpaper, 0, 0.15, 0.22, 0.38);
  cairo_pattern_add_color_stop_rgb(wallpaper, 1, 0.45, 0.25, 0.40);
  cairo_set_source(cr, wallpaper);
  cairo_paint(cr);
  cairo_pattern_destroy(wallpaper);

  std::string prose;
  const char* words[] = {"capture", "the", "window", "selection", "of", "region", "monitor", "history", "saved",
                         "quickly", "image", "with", "thumbnail", "and", "settings", "folder", "pixels", "record"};
  std::mt19937 rng(42);
  // Builds 900 words with ".\n" after every 13th (i = 12, 25, …), giving 69 sentences.
  for (int i = 0; i < 900; ++i) prose += std::string(words[rng() % 18]) + (i % 13 == 12 ? ".\n" : " ");
  std::string code;
  // Ninety code lines that differ only in the last argument: 0, 7, …, 623.
  for (int i = 0; i < 90; ++i)
    code += "  for (std::size_t i = 0; i < rows.size(); ++i) total += weight(rows[i], " + std::to_string(i * 7) + ");\n";

  struct Win {
    double x, y, w, h;
    bool code;
  } wins[] = {{60, 50, 1000, 760, false}, {700, 300, 1150, 700, true}, {120, 640, 620, 400, false}};
  for (const Win& w : wins) {
    const double x = w.x * s, y = w.y * s, ww = w.w * s, hh = w.h * s;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);  // shadow
    cairo_rectangle(cr, x + 6 * s, y + 8 * s, ww, hh);
    cairo_fill(cr);
    // Code windows get a dark body and others a near-white one; the text colours below are chosen
    // to contrast with each.
    cairo_set_source_rgb(cr, w.code ? 0.12 : 0.97, w.code ? 0.13 : 0.97, w.code ? 0.15 : 0.98);
    cairo_rectangle(cr, x, y, ww, hh);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.88, 0.89, 0.91);  // title bar
    cairo_rectangle(cr, x, y, ww, 34 * s);
    cairo_fill(cr);
    draw_text(cr, "DejaVu Sans Bold 11", x + 12 * s, y + 8 * s, ww, w.code ? "capture.cpp — Editor" : "Notes", 0.2,
              0.2, 0.22);
    for (int b = 0; b < 3; ++b) {
      // The first button is reddish and the other two grey; they sit 26 design pixels apart,
      // leftward from the title bar's right edge.
      cairo_set_source_rgb(cr, b == 0 ? 0.93 : 0.75, b == 0 ? 0.33 : 0.75, b == 0 ? 0.31 : 0.77);
      cairo_arc(cr, x + ww - (20 + 26 * b) * s, y + 17 * s, 7 * s, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    if (w.code)
      draw_text(cr, "DejaVu Sans Mono 9", x + 16 * s, y + 46 * s, ww - 32 * s, code, 0.80, 0.85, 0.75);
    else
      draw_text(cr, "DejaVu Sans 10", x + 16 * s, y + 46 * s, ww - 32 * s, prose, 0.15, 0.15, 0.17);
  }
  // A photo-like panel: smooth value noise over a few octaves.
  const int px = static_cast<int>(1300 * s), py = static_cast<int>(60 * s), pw = static_cast<int>(560 * s),
            ph = static_cast<int>(220 * s);
  // Pending drawing must reach memory before the raw pixels are written; mark_dirty afterwards
  // tells cairo they changed.
  cairo_surface_flush(surface);
  std::uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uniform_real_distribution<float> u(0, 1);
  float lattice[64][64][3];
  for (auto& row : lattice)
    for (auto& cell : row)
      for (float& c : cell) c = u(rng);
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      float rgb[3] = {0, 0, 0};
      float amp = 0.5f;
      for (int o = 0; o < 4; ++o, amp *= 0.5f) {
        // Octave o spans 4·2^o lattice cells across the panel and 2·2^o down; the modulo 63 keeps
        // ix + 1 and iy + 1 inside the 64-entry lattice.
        const float fx = x / (pw / (4.0f * (1 << o))), fy = y / (ph / (2.0f * (1 << o)));
        const int ix = static_cast<int>(fx) % 63, iy = static_cast<int>(fy) % 63;
        const float tx = fx - std::floor(fx), ty = fy - std::floor(fy);
        for (int c = 0; c < 3; ++c) {
          const float top = lattice[iy][ix][c] * (1 - tx) + lattice[iy][ix + 1][c] * tx;
          const float bottom = lattice[iy + 1][ix][c] * (1 - tx) + lattice[iy + 1][ix + 1][c] * tx;
          // Bilinear blend, weighted by 0.5, 0.25, 0.125 and 0.0625, so the sum stays below 0.94.
          rgb[c] += amp * (top * (1 - ty) + bottom * ty);
        }
      }
      std::uint8_t* p = data + (py + y) * stride + (px + x) * 4;
      // Scaled by 270 plus up to 6 of grain, the value can pass 255, hence the clamp. RGB24 pixels
      // are native-endian xRGB words, stored on little-endian machines as B, G, R, unused, so
      // channel c lands at byte 2 − c.
      for (int c = 0; c < 3; ++c) p[2 - c] = static_cast<std::uint8_t>(std::min(255.0f, rgb[c] * 270.0f + (rng() % 7)));
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_flush(surface);

  RgbaImage img;
  img.width = static_cast<std::uint32_t>(width);
  img.height = static_cast<std::uint32_t>(height);
  img.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = data + y * stride + x * 4;
      std::uint8_t* d = img.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      // Reorders to R, G, B and sets alpha opaque, since RGB24 carries none.
      d[0] = p[2], d[1] = p[1], d[2] = p[0], d[3] = 255;
    }
  // The pixel data belongs to the surface, so it is freed only after the copy.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return img;
}

}  // namespace morvane::bench
