#include "platform/linux/x11_menu_wait.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/linux/x11_connection.hpp"

namespace morvane::x11 {

namespace {

// Whether the window is mapped and shown (its ancestors too).
bool viewable(xcb_connection_t* c, xcb_window_t window) {
  auto attributes = wrap(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

bool wait_until_menu_under_pointer_gone(std::chrono::milliseconds limit) {
  Connection conn;
  xcb_connection_t* c = conn.get();
  auto pointer = wrap(xcb_query_pointer_reply(c, xcb_query_pointer(c, conn.root()), nullptr));
  if (!pointer || pointer->child == XCB_WINDOW_NONE) return true;
  const xcb_window_t menu = pointer->child;
  auto attributes = wrap(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, menu), nullptr));
  // Menus are unmanaged; a managed window under the pointer (the panel) is where the menu was.
  if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return true;
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, menu, XCB_CW_EVENT_MASK, &mask);
  // Asked after the selection: an unmap between the two is seen here, a later one as an event.
  if (!viewable(c, menu)) return true;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (true) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const std::uint8_t type = event->response_type & 0x7f;
      const bool gone = (type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == menu) ||
                        (type == XCB_DESTROY_NOTIFY && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == menu);
      std::free(event);
      if (gone) return true;
    }
    if (conn.broken()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace morvane::x11
