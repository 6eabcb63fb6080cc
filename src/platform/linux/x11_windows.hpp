#pragma once
#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "platform/screen.hpp"

namespace morvane::x11 {

class Connection;

// The capturable top-level windows, front to back: the window manager's stacking list when there is one,
// else the root's children. Throws only when the connection itself fails.
std::vector<WindowDesc> list_windows(Connection& conn);

// The top-left corner of the window's visible frame (its position on the root, less the window manager's
// frame extents, plus the client-side shadow of _GTK_FRAME_EXTENTS); nullopt when the window is gone, is
// iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN), or its position cannot be read.
std::optional<WindowCorner> window_corner(Connection& conn, xcb_window_t window);

}  // namespace morvane::x11
