#pragma once
// One XCB connection with an atom cache and property helpers. XCB reports X errors as values, so nothing
// here can end the process; a broken connection is noticed by `broken()` and replaced by its owner.
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pixels.hpp"

namespace morvane::x11 {

// A reply pointer that frees itself.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> wrap(T* p) {
  return Reply<T>(p, &std::free);
}

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;  // 8, 16 or 32
  std::vector<std::uint8_t> bytes;

  std::vector<std::uint32_t> cardinals() const;  // format 32 values
};

class Connection {
 public:
  // Connects to `display` (null: $DISPLAY). Throws std::runtime_error with the cause.
  explicit Connection(const char* display = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return conn_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  int screen_number() const { return screen_number_; }
  // The root window's size as last read: the setup's, until `refresh_screen_size` asks the server again
  // (RandR grows and shrinks the screen as monitors come, go or change mode).
  std::uint32_t screen_width() const { return screen_width_; }
  std::uint32_t screen_height() const { return screen_height_; }
  void refresh_screen_size();
  bool broken() const { return xcb_connection_has_error(conn_) != 0; }

  // The layout of the root visual's pixels, and the bits per pixel and scan-line pad of its depth.
  const PixelLayout& pixel_layout() const { return layout_; }
  std::uint8_t bits_per_pixel() const { return bits_per_pixel_; }
  std::uint8_t scanline_pad() const { return scanline_pad_; }

  // Interns (and caches) an atom; XCB_ATOM_NONE when the server does not answer.
  xcb_atom_t atom(std::string_view name);
  // Interns many at once, one round trip.
  void intern(const std::vector<std::string_view>& names);

  // A property of any type; nullopt when absent or on error.
  xcb_get_property_cookie_t request_property(xcb_window_t window, xcb_atom_t property, std::uint32_t max_words = 1024);
  std::optional<Property> take_property(xcb_get_property_cookie_t cookie);
  std::optional<Property> property(xcb_window_t window, xcb_atom_t property, std::uint32_t max_words = 1024);

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  std::uint32_t screen_width_ = 0;
  std::uint32_t screen_height_ = 0;
  PixelLayout layout_;
  std::uint8_t bits_per_pixel_ = 0;
  std::uint8_t scanline_pad_ = 0;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

// "code N" text of an X error, for error messages.
std::string error_text(const xcb_generic_error_t* error);

// ISO 8859-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace morvane::x11
