#pragma once
// The pointer's current shape and position, for the recorders that paint it into their frames. A source
// talks to the display on a connection of its own, so each recording thread opens its own
// (Screen::open_cursor_source) and never shares it.
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct CursorState {
  bool showing = false;
  std::int32_t x = 0;  // the hot spot, in virtual-desktop device pixels
  std::int32_t y = 0;
  // Changes whenever the shape changes; renderings made for one serial stay valid while it holds.
  std::uint64_t serial = 0;
};

// The shape drawn twice: over black and over white, 4 bytes a pixel in the order R, G, B, unused, rows top
// to bottom. Over black a pixel shows the colour it adds; the difference between the two is how much of
// what lies below shows through (255 minus the opacity), negative for parts that invert the screen.
struct CursorRendering {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hotspot_x = 0;
  std::int32_t hotspot_y = 0;
  std::vector<std::uint8_t> on_black;
  std::vector<std::uint8_t> on_white;
};

class CursorSource {
 public:
  virtual ~CursorSource() = default;
  // Where the pointer is and which shape it has; nullopt when the display cannot tell. Never throws.
  virtual std::optional<CursorState> state() = 0;
  // The renderings of the shape with that serial (the one the last state() reported); nullopt when it
  // cannot be read or is no longer current. Never throws.
  virtual std::optional<CursorRendering> render(std::uint64_t serial) = 0;
};

}  // namespace morvane
