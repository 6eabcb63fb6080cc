/*
 * Collects the inputs GTK uses for the desktop scale and notices when they change.
 * read_scale_sources reads the GDK_SCALE and GDK_DPI_SCALE variables, the root's RESOURCE_MANAGER
 * text and three integer XSETTINGS. It finds those settings by asking which window owns the
 * screen's _XSETTINGS_S<n> selection and reading that window's _XSETTINGS_SETTINGS property.
 * ScaleEvents selects property and structure events on the root and property events on the current
 * manager window, then sorts each incoming event with changed_by. A MANAGER announcement moves the
 * watch to the new owner.
 */
#include "platform/linux/x11_scale.hpp"

#include <cstdlib>
#include <memory>
#include <string>

namespace morvane::x11 {

namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeReply>;

// The atom is created when it does not exist yet (only_if_exists is 0), so XCB_ATOM_NONE comes
// back only when the request fails.
xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
  Owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The whole of a property as bytes of format 8; empty when absent.
std::string property_bytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  // Reads at most 2^18 four-byte units (1 MiB) of any type; a missing property, or one in format
  // 16 or 32, yields an empty string.
  if (property == XCB_ATOM_NONE) return {};
  Owned<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 18), nullptr));
  if (!r || r->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

}  // namespace

ScaleSources read_scale_sources(xcb_connection_t* c, xcb_window_t root, int screen_number) {
  ScaleSources out;
  if (const char* env = std::getenv("GDK_SCALE")) out.gdk_scale_env = env;
  if (const char* env = std::getenv("GDK_DPI_SCALE")) out.gdk_dpi_scale_env = env;
  out.resources_dpi = dpi_from_resources(property_bytes(c, root, XCB_ATOM_RESOURCE_MANAGER));

  // Screen 0 asks for the owner of _XSETTINGS_S0.
  const xcb_atom_t selection = intern(c, "_XSETTINGS_S" + std::to_string(screen_number));
  // Without an XSETTINGS manager the environment and resource values are still returned.
  if (selection == XCB_ATOM_NONE) return out;
  Owned<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return out;
  const auto settings = parse_xsettings(property_bytes(c, owner->owner, intern(c, "_XSETTINGS_SETTINGS")));
  // Only settings stored as 32-bit integers count; a setting of any other type under one of these
  // names leaves the field unset.
  auto integer = [&](std::string_view name) -> std::optional<std::int32_t> {
    auto it = settings.find(name);
    if (it == settings.end()) return std::nullopt;
    if (const auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
    return std::nullopt;
  };
  out.xsettings_window = integer("Gdk/WindowScalingFactor");
  out.xsettings_unscaled_dpi = integer("Gdk/UnscaledDPI");
  out.xsettings_dpi = integer("Xft/DPI");
  return out;
}

ScaleEvents::ScaleEvents(xcb_connection_t* c, xcb_window_t root, int screen_number)
    : conn_(c),
      selection_(intern(c, "_XSETTINGS_S" + std::to_string(screen_number))),
      settings_(intern(c, "_XSETTINGS_SETTINGS")),
      manager_(intern(c, "MANAGER")) {
  // The root's property changes carry RESOURCE_MANAGER; its structure mask brings the MANAGER message.
  const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &root_mask);
  // When no manager owns the selection yet, only the root is watched; the MANAGER message handled
  // in changed_by adds the owner later.
  if (selection_ != XCB_ATOM_NONE) {
    Owned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    if (owner && owner->owner != XCB_WINDOW_NONE) watch_manager(owner->owner);
  }
  xcb_flush(c);
}

void ScaleEvents::watch_manager(xcb_window_t owner) {
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(conn_, owner, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(conn_);
}

bool ScaleEvents::changed_by(const xcb_generic_event_t* event) {
  // The high bit marks events delivered through SendEvent, which is how a manager announces
  // itself, so it is masked off before the type is compared.
  switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      return e->atom == XCB_ATOM_RESOURCE_MANAGER || (settings_ != XCB_ATOM_NONE && e->atom == settings_);
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // In a MANAGER message data32[1] carries the selection atom and data32[2] the new owner's
      // window; messages about other selections, such as another screen's, are ignored.
      if (e->type != manager_ || e->format != 32 || selection_ == XCB_ATOM_NONE || e->data.data32[1] != selection_)
        return false;
      watch_manager(e->data.data32[2]);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace morvane::x11
