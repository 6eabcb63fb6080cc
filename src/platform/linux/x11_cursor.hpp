#pragma once
// The pointer's shape through XFixes, on a connection of the calling thread's own.
#include <memory>
#include <optional>
#include <string>

#include <xcb/xfixes.h>

#include "platform/cursor.hpp"
#include "platform/linux/x11_connection.hpp"

namespace morvane::x11 {

class XfixesCursorSource : public CursorSource {
 public:
  // `display` null: $DISPLAY. Never throws: without a display or without XFixes every state() is nullopt.
  explicit XfixesCursorSource(const char* display);
  ~XfixesCursorSource() override;

  std::optional<CursorState> state() override;
  std::optional<CursorRendering> render(std::uint64_t serial) override;

 private:
  bool connect();

  std::string display_;
  bool has_display_ = false;
  std::unique_ptr<Connection> conn_;
  bool xfixes_ = false;
  // The image request answers position and shape at once; the last answer is kept for render().
  Reply<xcb_xfixes_get_cursor_image_reply_t> last_;
};

// The renderings of a premultiplied ARGB image (XFixes' pixel format): over black the premultiplied
// colour, over white that colour plus what shows through (255 − alpha).
CursorRendering rendering_from_premultiplied_argb(const std::uint32_t* pixels, std::uint32_t width,
                                                  std::uint32_t height, std::int32_t hotspot_x, std::int32_t hotspot_y);

}  // namespace morvane::x11
