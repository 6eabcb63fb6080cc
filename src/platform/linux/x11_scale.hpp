#pragma once
// The desktop's scale as GTK reads it: GDK_SCALE, the XSETTINGS manager's settings and the root's X
// resources, read fresh at every call (a desktop changes them while it runs).
#include <xcb/xcb.h>

#include "platform/desktop_scale.hpp"

namespace morvane::x11 {

// `screen_number` names the XSETTINGS selection (_XSETTINGS_S<n>). Whatever cannot be read is left unset.
ScaleSources read_scale_sources(xcb_connection_t* conn, xcb_window_t root, int screen_number);

// The events that tell a change of those sources on a connection: the root's X resources (Xft.dpi), the
// XSETTINGS manager's settings, and a manager that takes the selection (announced on the root).
class ScaleEvents {
 public:
  // Selects the events on the root and on the manager's window, when one runs.
  ScaleEvents(xcb_connection_t* conn, xcb_window_t root, int screen_number);
  // Whether the event tells such a change; a new manager's window is then watched too.
  bool changed_by(const xcb_generic_event_t* event);

 private:
  void watch_manager(xcb_window_t owner);

  xcb_connection_t* conn_;
  xcb_atom_t selection_ = XCB_ATOM_NONE, settings_ = XCB_ATOM_NONE, manager_ = XCB_ATOM_NONE;
};

}  // namespace morvane::x11
