/*
 * Reads the pointer's position and shape through XFixes on a connection opened lazily by
 * connect(), which is retried on each state() until it is up and opened again once it breaks. Each
 * state() sends one GetCursorImage request and keeps the reply in last_. render(serial) converts
 * that same reply only when its serial is still the one asked for, so position and shape always
 * come from one answer. rendering_from_premultiplied_argb turns the server's premultiplied pixels
 * into an over-black and an over-white rendering; it writes only bytes 0 to 2 of each 4-byte
 * pixel, and byte 3 keeps the zero that resize gave it.
 */
#include "platform/linux/x11_cursor.hpp"

#include <xcb/xfixes.h>

#include <algorithm>
#include <exception>

namespace morvane::x11 {

CursorRendering rendering_from_premultiplied_argb(const std::uint32_t* pixels, std::uint32_t width,
                                                  std::uint32_t height, std::int32_t hotspot_x, std::int32_t hotspot_y) {
  CursorRendering out;
  out.width = width;
  out.height = height;
  out.hotspot_x = hotspot_x;
  out.hotspot_y = hotspot_y;
  // Counted in size_t so that width × height cannot overflow 32 bits.
  const std::size_t count = static_cast<std::size_t>(width) * height;
  out.on_black.resize(count * 4);
  out.on_white.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i];
    // Example: a pixel 0xC0402010 has alpha 192, so 63 shows through; red 0x40 gives 64 over black
    // and 127 over white. std::min keeps a channel above its alpha from wrapping past 255.
    const unsigned see_through = 255u - (p >> 24);
    const unsigned rgb[3] = {(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu};
    for (int ch = 0; ch < 3; ++ch) {
      out.on_black[i * 4 + ch] = static_cast<std::uint8_t>(rgb[ch]);
      out.on_white[i * 4 + ch] = static_cast<std::uint8_t>(std::min(255u, rgb[ch] + see_through));
    }
  }
  return out;
}

XfixesCursorSource::XfixesCursorSource(const char* display)
    : display_(display ? display : ""), has_display_(display != nullptr), last_(nullptr, &std::free) {}

XfixesCursorSource::~XfixesCursorSource() = default;

bool XfixesCursorSource::connect() {
  // A live connection is not asked again: it answers with the XFixes result found when it was
  // opened.
  if (conn_ && !conn_->broken()) return xfixes_;
  // The kept reply belongs to the old connection; render() answers nullopt until the next state().
  last_.reset();
  xfixes_ = false;
  try {
    conn_ = std::make_unique<Connection>(has_display_ ? display_.c_str() : nullptr);
  } catch (const std::exception&) {
    conn_.reset();
    return false;
  }
  // The version must be agreed before any other XFixes request.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_->get(), &xcb_xfixes_id);
  // The connection is kept, so later calls answer false at once without opening a new one.
  if (!ext || !ext->present) return false;
  auto version = wrap(xcb_xfixes_query_version_reply(
      conn_->get(), xcb_xfixes_query_version(conn_->get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  // GetCursorImage came with version 1.
  xfixes_ = version && version->major_version >= 1;
  return xfixes_;
}

std::optional<CursorState> XfixesCursorSource::state() {
  if (!connect()) return std::nullopt;
  // Each call replaces the kept reply; a failed request leaves it null, so render() fails too.
  last_ = wrap(xcb_xfixes_get_cursor_image_reply(conn_->get(), xcb_xfixes_get_cursor_image(conn_->get()), nullptr));
  if (!last_) return std::nullopt;
  // XFixes cannot tell a hidden pointer: a program that hides it sets an empty shape, which draws nothing.
  return CursorState{true, last_->x, last_->y, last_->cursor_serial};
}

std::optional<CursorRendering> XfixesCursorSource::render(std::uint64_t serial) {
  // The serial must match the image state() fetched last; a shape that changed since then is not
  // rendered.
  if (!last_ || last_->cursor_serial != serial) return std::nullopt;
  const int count = xcb_xfixes_get_cursor_image_cursor_image_length(last_.get());
  // The reply's pixel count must equal width × height, or converting it would read past its end.
  if (count < 0 || static_cast<std::size_t>(count) != static_cast<std::size_t>(last_->width) * last_->height)
    return std::nullopt;
  return rendering_from_premultiplied_argb(xcb_xfixes_get_cursor_image_cursor_image(last_.get()), last_->width,
                                           last_->height, last_->xhot, last_->yhot);
}

}  // namespace morvane::x11
