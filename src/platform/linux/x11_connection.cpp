/*
 * Opens an XCB connection, picks the screen the display string selects, and records that screen's
 * root size, its root visual's channel masks, the server's image byte order, and the bits per
 * pixel and scan-line pad of the root depth. Atoms are interned by sending every request before
 * waiting on any reply, then cached by name. Property reads are split into a request and a take,
 * so a caller can send several requests before it blocks on the first answer.
 */
#include "platform/linux/x11_connection.hpp"

#include <cstring>
#include <stdexcept>

namespace morvane::x11 {

std::vector<std::uint32_t> Property::cardinals() const {
  std::vector<std::uint32_t> out;
  // Only format-32 data is read as 32-bit values, and any other format yields an empty vector.
  // Trailing bytes past a multiple of four are dropped, so 10 bytes give 2 values.
  if (format != 32) return out;
  out.resize(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

Connection::Connection(const char* display) {
  int screen_number = 0;
  conn_ = xcb_connect(display, &screen_number);
  // xcb_connect returns a connection object even when it fails, so that object is disconnected
  // before the throw.
  if (const int err = xcb_connection_has_error(conn_); err != 0) {
    xcb_disconnect(conn_);
    conn_ = nullptr;
    const char* name = display ? display : std::getenv("DISPLAY");
    throw std::runtime_error("cannot connect to display " + std::string(name ? name : "(none)") +
                             " (xcb error " + std::to_string(err) + ")");
  }
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  // Steps through the roots to the screen number parsed from the display string, so ":0.1" gives 1
  // and stops at the second root.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn_);
    throw std::runtime_error("display has no screen " + std::to_string(screen_number));
  }
  screen_ = it.data;
  screen_number_ = screen_number;
  screen_width_ = screen_->width_in_pixels;
  screen_height_ = screen_->height_in_pixels;

  layout_.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  // Only the visual whose id matches the root visual sets the masks; if none matches, the layout
  // keeps its defaults.
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen_->root_visual) continue;
      layout_.red_mask = v.data->red_mask;
      layout_.green_mask = v.data->green_mask;
      layout_.blue_mask = v.data->blue_mask;
    }
  }
  // If several formats share the root depth, the last one wins.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth != screen_->root_depth) continue;
    bits_per_pixel_ = f.data->bits_per_pixel;
    scanline_pad_ = f.data->scanline_pad;
  }
}

Connection::~Connection() {
  if (conn_) xcb_disconnect(conn_);
}

void Connection::refresh_screen_size() {
  // On failure the last known size is kept.
  auto reply = wrap(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, root()), nullptr));
  if (!reply) return;
  screen_width_ = reply->width;
  screen_height_ = reply->height;
}

xcb_atom_t Connection::atom(std::string_view name) {
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  intern({name});
  auto it = atoms_.find(name);
  // A name the server did not answer is not cached, so the next call asks again.
  return it == atoms_.end() ? xcb_atom_t{XCB_ATOM_NONE} : it->second;
}

void Connection::intern(const std::vector<std::string_view>& names) {
  std::vector<std::pair<std::string_view, xcb_intern_atom_cookie_t>> cookies;
  for (auto name : names) {
    // Cached names are skipped; a name listed twice is requested twice, and emplace keeps the
    // first reply.
    if (atoms_.count(name)) continue;
    cookies.emplace_back(name, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  for (auto& [name, cookie] : cookies) {
    auto reply = wrap(xcb_intern_atom_reply(conn_, cookie, nullptr));
    if (reply) atoms_.emplace(std::string(name), reply->atom);
  }
}

xcb_get_property_cookie_t Connection::request_property(xcb_window_t window, xcb_atom_t property,
                                                       std::uint32_t max_words) {
  // Property is not deleted; max_words counts 32-bit units from offset 0.
  return xcb_get_property(conn_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, max_words);
}

std::optional<Property> Connection::take_property(xcb_get_property_cookie_t cookie) {
  auto reply = wrap(xcb_get_property_reply(conn_, cookie, nullptr));
  // An absent property comes back with type NONE rather than as an error.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  Property p;
  p.type = reply->type;
  p.format = reply->format;
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  p.bytes.assign(data, data + xcb_get_property_value_length(reply.get()));
  return p;
}

std::optional<Property> Connection::property(xcb_window_t window, xcb_atom_t property, std::uint32_t max_words) {
  return take_property(request_property(window, property, max_words));
}

std::string error_text(const xcb_generic_error_t* error) {
  if (!error) return "no reply";
  return "X error " + std::to_string(error->error_code) + " (request " + std::to_string(error->major_code) + "." +
         std::to_string(error->minor_code) + ")";
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Bytes of 0x80 and above take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace morvane::x11
