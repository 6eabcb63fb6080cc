#include "platform/linux/x11_menu_wait.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "platform/linux/x11_connection.hpp"

namespace morvane::x11 {

namespace {

// Whether the window is mapped and shown (its ancestors too).
bool viewable(xcb_connection_t* c, xcb_window_t window) {
  auto attributes = wrap(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

struct Rect {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 0, height = 0;
};

// The window's rectangle on the root, clipped to the screen; nullopt when none of it is on it.
std::optional<Rect> on_screen_place(Connection& conn, xcb_window_t window) {
  xcb_connection_t* c = conn.get();
  auto g = wrap(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!g) return std::nullopt;
  const int left = std::max(0, static_cast<int>(g->x)), top = std::max(0, static_cast<int>(g->y));
  const int right = std::min(static_cast<int>(conn.screen_width()), g->x + g->width + 2 * g->border_width);
  const int bottom = std::min(static_cast<int>(conn.screen_height()), g->y + g->height + 2 * g->border_width);
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::uint16_t>(right - left),
              static_cast<std::uint16_t>(bottom - top)};
}

std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_window_t root, const Rect& r) {
  auto image = wrap(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, r.x, r.y, r.width, r.height, ~0u), nullptr));
  if (!image) return {};
  const std::uint8_t* data = xcb_get_image_data(image.get());
  return {data, data + xcb_get_image_data_length(image.get())};
}

}  // namespace

bool wait_until_menu_under_pointer_gone(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Connection conn;
  xcb_connection_t* c = conn.get();
  auto pointer = wrap(xcb_query_pointer_reply(c, xcb_query_pointer(c, conn.root()), nullptr));
  if (!pointer || pointer->child == XCB_WINDOW_NONE) return true;
  const xcb_window_t menu = pointer->child;
  auto attributes = wrap(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, menu), nullptr));
  // Menus are unmanaged; a managed window under the pointer (the panel) is where the menu was.
  if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
    trace_step("menu: none under the pointer");
    return true;
  }
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, menu, XCB_CW_EVENT_MASK, &mask);
  // Asked after the selection: an unmap between the two is seen here, a later one as an event.
  if (!viewable(c, menu)) return true;
  // Under a compositing manager the screen shows the menu until the manager has drawn the screen without
  // it, after the unmap: what the menu's place shows now is kept, to see it change.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(conn.screen_number());
  auto owner = wrap(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, conn.atom(cm)), nullptr));
  const std::optional<Rect> place = owner && owner->owner != XCB_WINDOW_NONE ? on_screen_place(conn, menu) : std::nullopt;
  const std::vector<std::uint8_t> shown = place ? pixels(c, conn.root(), *place) : std::vector<std::uint8_t>{};

  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  bool gone = false;
  while (!gone) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const std::uint8_t type = event->response_type & 0x7f;
      gone = gone || (type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == menu) ||
             (type == XCB_DESTROY_NOTIFY && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == menu);
      std::free(event);
    }
    if (gone || conn.broken()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  trace_step("menu: unmapped");
  if (shown.empty()) return true;
  // The manager gets no word to us when it has drawn: its place is read until it no longer shows the menu.
  while (pixels(c, conn.root(), *place) == shown) {
    if (std::chrono::steady_clock::now() >= deadline || conn.broken()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  trace_step("menu: its place drawn again");
  return true;
}

}  // namespace morvane::x11
