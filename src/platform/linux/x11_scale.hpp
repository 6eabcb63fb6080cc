#pragma once
// The desktop's scale as GTK reads it: GDK_SCALE, the XSETTINGS manager's settings and the root's X
// resources, read fresh at every call (a desktop changes them while it runs).
#include <xcb/xcb.h>

#include "platform/desktop_scale.hpp"

namespace morvane::x11 {

// `screen_number` names the XSETTINGS selection (_XSETTINGS_S<n>). Whatever cannot be read is left unset.
ScaleSources read_scale_sources(xcb_connection_t* conn, xcb_window_t root, int screen_number);

}  // namespace morvane::x11
