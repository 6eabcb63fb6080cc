/*
 * Builds the list of capturable top-level windows, and the visible corner of one window, from EWMH
 * and ICCCM properties. candidates picks windows front to back, from the window manager's stacking
 * list or else from the root's viewable children resolved to their client windows. list_windows
 * sends every attribute, geometry, coordinate and property request for all windows before it reads
 * any reply, and turns the replies into WindowTraits that window_enumerable filters. Both public
 * functions shift the window's root origin by _NET_FRAME_EXTENTS and _GTK_FRAME_EXTENTS in the
 * same way.
 */
#include "platform/linux/x11_windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/window_rules.hpp"
#include "base/utf8.hpp"
#include "platform/linux/x11_connection.hpp"

namespace morvane::x11 {

namespace {

constexpr std::uint32_t kIconicState = 3;
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// Every atom name looked up through conn.atom in this file; both public functions intern the list
// before the lookups.
const std::vector<std::string_view> kAtoms = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_CURRENT_DESKTOP", "_NET_WM_PID",
    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_STATE", "_NET_WM_DESKTOP", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS", "_NET_WM_NAME", "UTF8_STRING",
    "COMPOUND_TEXT"};

// Empty when the property is missing or not of type WINDOW.
std::vector<std::uint32_t> window_list(const std::optional<Property>& p) {
  if (!p || p->type != XCB_ATOM_WINDOW) return {};
  return p->cardinals();
}

// EWMH check for a running manager: the window named on the root must name itself in the same
// property, which a root property left behind by a manager that has exited fails.
bool has_window_manager(Connection& conn) {
  auto check = window_list(conn.property(conn.root(), conn.atom("_NET_SUPPORTING_WM_CHECK")));
  if (check.empty()) return false;
  auto self = window_list(conn.property(check[0], conn.atom("_NET_SUPPORTING_WM_CHECK")));
  return !self.empty() && self[0] == check[0];
}

// The window that carries WM_STATE below a top-level frame, or the frame itself.
xcb_window_t client_of(Connection& conn, xcb_window_t top, int depth = 0) {
  // Two units of WM_STATE are read; only whether the property is there matters.
  if (conn.property(top, conn.atom("WM_STATE"), 2)) return top;
  if (depth >= 3) return XCB_WINDOW_NONE;
  auto tree = wrap(xcb_query_tree_reply(conn.get(), xcb_query_tree(conn.get(), top), nullptr));
  if (!tree) return XCB_WINDOW_NONE;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  // Children come back bottom to top, so walking from the end tries the uppermost child first.
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    const xcb_window_t found = client_of(conn, kids[i], depth + 1);
    if (found != XCB_WINDOW_NONE) return found;
  }
  // At depth 0 a frame with no WM_STATE within three levels below is kept as its own client;
  // deeper levels report nothing so the search goes on.
  return depth == 0 ? top : xcb_window_t{XCB_WINDOW_NONE};
}

// Front-to-back candidates.
std::vector<xcb_window_t> candidates(Connection& conn) {
  std::vector<xcb_window_t> out;
  if (has_window_manager(conn)) {
    // _NET_CLIENT_LIST_STACKING lists bottom to top and is reversed into front-to-back order; up
    // to 2^16 units are read, and an empty list falls back to the root's children.
    auto stacking = window_list(conn.property(conn.root(), conn.atom("_NET_CLIENT_LIST_STACKING"), 1u << 16));
    if (!stacking.empty()) {
      out.assign(stacking.rbegin(), stacking.rend());
      return out;
    }
  }
  auto tree = wrap(xcb_query_tree_reply(conn.get(), xcb_query_tree(conn.get(), conn.root()), nullptr));
  if (!tree) {
    // A failed query_tree on a live connection gives an empty list; only a lost connection is
    // thrown.
    if (conn.broken()) throw std::runtime_error("display connection lost");
    return out;
  }
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  // All attribute requests go out before the first reply is awaited.
  for (int i = 0; i < n; ++i) cookies.push_back(xcb_get_window_attributes(conn.get(), kids[i]));
  std::vector<xcb_window_t> tops;
  for (int i = 0; i < n; ++i) {
    auto attr = wrap(xcb_get_window_attributes_reply(conn.get(), cookies[i], nullptr));
    // Override-redirect windows are skipped, as are windows that are not viewable.
    if (attr && attr->map_state == XCB_MAP_STATE_VIEWABLE && !attr->override_redirect) tops.push_back(kids[i]);
  }
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) out.push_back(client_of(conn, *it));
  return out;
}

// The cookies of one window's requests, kept so that the requests for every window can be issued
// before any reply is read.
struct Pending {
  xcb_window_t window = XCB_WINDOW_NONE;
  xcb_get_window_attributes_cookie_t attributes{};
  xcb_get_geometry_cookie_t geometry{};
  xcb_translate_coordinates_cookie_t origin{};
  xcb_get_property_cookie_t pid{}, net_state{}, wm_state{}, desktop{}, type{}, frame{}, gtk_frame{}, net_name{},
      wm_name{};
};

// The first atom that names a known type decides and unknown atoms are skipped; a missing or
// non-ATOM property counts as normal, and utility, toolbar and menu windows all become kTool.
WindowRole role_of(Connection& conn, const std::optional<Property>& p) {
  if (!p || p->type != XCB_ATOM_ATOM) return WindowRole::kNormal;
  for (std::uint32_t a : p->cardinals()) {
    if (a == conn.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) return WindowRole::kDesktop;
    if (a == conn.atom("_NET_WM_WINDOW_TYPE_DOCK")) return WindowRole::kDock;
    if (a == conn.atom("_NET_WM_WINDOW_TYPE_UTILITY") || a == conn.atom("_NET_WM_WINDOW_TYPE_TOOLBAR") ||
        a == conn.atom("_NET_WM_WINDOW_TYPE_MENU"))
      return WindowRole::kTool;
    if (a == conn.atom("_NET_WM_WINDOW_TYPE_NORMAL") || a == conn.atom("_NET_WM_WINDOW_TYPE_DIALOG"))
      return WindowRole::kNormal;
  }
  return WindowRole::kNormal;
}

std::string title_of(Connection& conn, const std::optional<Property>& net_name, const std::optional<Property>& wm_name) {
  // Trailing NULs are dropped, so a stored terminator does not end up in the title.
  auto text = [](const Property& p) {
    std::string_view s(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return s;
  };
  // _NET_WM_NAME is used only as UTF8_STRING in format 8; otherwise WM_NAME is read as UTF-8, as
  // Latin-1 STRING, or as compound text without escapes.
  if (net_name && net_name->format == 8 && net_name->type == conn.atom("UTF8_STRING"))
    return utf8::decode_lossy(text(*net_name));
  if (!wm_name || wm_name->format != 8) return "";
  const std::string_view s = text(*wm_name);
  if (wm_name->type == conn.atom("UTF8_STRING")) return utf8::decode_lossy(s);
  if (wm_name->type == XCB_ATOM_STRING) return latin1_to_utf8(s);
  // Compound text without designations is Latin-1; with escape sequences it is not readable here.
  if (wm_name->type == conn.atom("COMPOUND_TEXT") && s.find('\x1b') == std::string_view::npos) return latin1_to_utf8(s);
  return "";
}

// Values follow the _NET_FRAME_EXTENTS order; another type or fewer than four values mean no
// extents.
std::array<std::int64_t, 4> extents(const std::optional<Property>& p) {
  std::array<std::int64_t, 4> e{0, 0, 0, 0};  // left, right, top, bottom
  if (!p || p->type != XCB_ATOM_CARDINAL) return e;
  auto v = p->cardinals();
  if (v.size() < 4) return e;
  for (int i = 0; i < 4; ++i) e[i] = v[i];
  return e;
}

}  // namespace

std::vector<WindowDesc> list_windows(Connection& conn) {
  conn.intern(kAtoms);
  const std::vector<xcb_window_t> windows = candidates(conn);
  std::optional<std::uint32_t> current_desktop;
  // With the current desktop unknown, on_other_desktop stays unset for every window.
  if (auto p = conn.property(conn.root(), conn.atom("_NET_CURRENT_DESKTOP"), 1); p && p->format == 32) {
    auto v = p->cardinals();
    if (!v.empty()) current_desktop = v[0];
  }

  xcb_connection_t* c = conn.get();
  std::vector<Pending> pending;
  for (xcb_window_t w : windows) {
    // Zero entries are skipped before any request is issued for them.
    if (w == XCB_WINDOW_NONE) continue;
    Pending p;
    p.window = w;
    p.attributes = xcb_get_window_attributes(c, w);
    p.geometry = xcb_get_geometry(c, w);
    p.origin = xcb_translate_coordinates(c, w, conn.root(), 0, 0);
    p.pid = conn.request_property(w, conn.atom("_NET_WM_PID"), 1);
    // Lengths are in four-byte units: up to 64 state atoms, 4 extents, and 4096 units (16 KiB) of
    // title.
    p.net_state = conn.request_property(w, conn.atom("_NET_WM_STATE"), 64);
    p.wm_state = conn.request_property(w, conn.atom("WM_STATE"), 2);
    p.desktop = conn.request_property(w, conn.atom("_NET_WM_DESKTOP"), 1);
    p.type = conn.request_property(w, conn.atom("_NET_WM_WINDOW_TYPE"), 32);
    p.frame = conn.request_property(w, conn.atom("_NET_FRAME_EXTENTS"), 4);
    p.gtk_frame = conn.request_property(w, conn.atom("_GTK_FRAME_EXTENTS"), 4);
    p.net_name = conn.request_property(w, conn.atom("_NET_WM_NAME"), 4096);
    p.wm_name = conn.request_property(w, XCB_ATOM_WM_NAME, 4096);
    pending.push_back(p);
  }

  // A window whose _NET_WM_PID equals this process's id is marked own_process.
  const std::uint32_t own_pid = static_cast<std::uint32_t>(getpid());
  std::vector<WindowDesc> out;
  for (Pending& p : pending) {
    auto attr = wrap(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
    auto geom = wrap(xcb_get_geometry_reply(c, p.geometry, nullptr));
    auto origin = wrap(xcb_translate_coordinates_reply(c, p.origin, nullptr));
    auto pid = conn.take_property(p.pid);
    auto net_state = conn.take_property(p.net_state);
    auto wm_state = conn.take_property(p.wm_state);
    auto desktop = conn.take_property(p.desktop);
    auto type = conn.take_property(p.type);
    auto frame = conn.take_property(p.frame);
    auto gtk_frame = conn.take_property(p.gtk_frame);
    auto net_name = conn.take_property(p.net_name);
    auto wm_name = conn.take_property(p.wm_name);

    WindowTraits t;
    t.viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
    if (net_state && net_state->type == XCB_ATOM_ATOM) {
      auto atoms = net_state->cardinals();
      // Either _NET_WM_STATE_HIDDEN or a WM_STATE of kIconicState marks the window minimized.
      t.minimized = std::find(atoms.begin(), atoms.end(), conn.atom("_NET_WM_STATE_HIDDEN")) != atoms.end();
    }
    if (wm_state && wm_state->format == 32) {
      auto v = wm_state->cardinals();
      t.minimized = t.minimized || (!v.empty() && v[0] == kIconicState);
    }
    if (desktop && desktop->format == 32 && current_desktop) {
      auto v = desktop->cardinals();
      // A window on all desktops (kAllDesktops) never counts as being on another desktop.
      t.on_other_desktop = !v.empty() && v[0] != kAllDesktops && v[0] != *current_desktop;
    }
    if (pid && pid->format == 32) {
      auto v = pid->cardinals();
      t.own_process = !v.empty() && v[0] == own_pid;
    }
    t.role = role_of(conn, type);
    t.title = title_of(conn, net_name, wm_name);

    double x = 0, y = 0;
    // The origin moves out by the manager's left and top extents and in by the GTK shadow: origin
    // (100, 80), frame left 4 and top 30, GTK left 20 and top 20 give (116, 70); a width of 800
    // with frame 4 and 4 and GTK 20 and 20 gives 768.
    if (geom && origin) {
      const auto wm = extents(frame);
      const auto gtk = extents(gtk_frame);
      x = static_cast<double>(origin->dst_x - wm[0] + gtk[0]);
      y = static_cast<double>(origin->dst_y - wm[2] + gtk[2]);
      t.frame_width = static_cast<double>(static_cast<std::int64_t>(geom->width) + wm[0] + wm[1] - gtk[0] - gtk[1]);
      t.frame_height = static_cast<double>(static_cast<std::int64_t>(geom->height) + wm[2] + wm[3] - gtk[2] - gtk[3]);
      t.frame_readable = true;
    }
    // Windows whose geometry or origin could not be read stay at (0, 0) with frame_readable false;
    // window_enumerable decides whether they are listed.
    if (!window_enumerable(t)) continue;
    out.push_back({p.window, std::move(t.title), x, y, t.frame_width, t.frame_height});
  }
  // Failed replies look the same as vanished windows, so a lost connection is checked once after
  // all of them and thrown instead of returning a partial list.
  if (conn.broken()) throw std::runtime_error("display connection lost");
  return out;
}

std::optional<WindowCorner> window_corner(Connection& conn, xcb_window_t window) {
  if (window == XCB_WINDOW_NONE) return std::nullopt;
  conn.intern(kAtoms);
  xcb_connection_t* c = conn.get();
  // All six requests are sent before any reply is read.
  const auto attributes = xcb_get_window_attributes(c, window);
  const auto origin_cookie = xcb_translate_coordinates(c, window, conn.root(), 0, 0);
  const auto net_state_cookie = conn.request_property(window, conn.atom("_NET_WM_STATE"), 64);
  const auto wm_state_cookie = conn.request_property(window, conn.atom("WM_STATE"), 2);
  const auto frame_cookie = conn.request_property(window, conn.atom("_NET_FRAME_EXTENTS"), 4);
  const auto gtk_frame_cookie = conn.request_property(window, conn.atom("_GTK_FRAME_EXTENTS"), 4);
  auto attr = wrap(xcb_get_window_attributes_reply(c, attributes, nullptr));
  auto origin = wrap(xcb_translate_coordinates_reply(c, origin_cookie, nullptr));
  auto net_state = conn.take_property(net_state_cookie);
  auto wm_state = conn.take_property(wm_state_cookie);
  auto frame = conn.take_property(frame_cookie);
  auto gtk_frame = conn.take_property(gtk_frame_cookie);
  // Every reply has been read before this first early return.
  if (!attr || !origin) return std::nullopt;  // gone (BadWindow) or unreadable
  if (net_state && net_state->type == XCB_ATOM_ATOM) {
    auto atoms = net_state->cardinals();
    if (std::find(atoms.begin(), atoms.end(), conn.atom("_NET_WM_STATE_HIDDEN")) != atoms.end()) return std::nullopt;
  }
  if (wm_state && wm_state->format == 32) {
    auto v = wm_state->cardinals();
    if (!v.empty() && v[0] == kIconicState) return std::nullopt;
  }
  const auto wm = extents(frame);
  const auto gtk = extents(gtk_frame);
  // Same corner arithmetic as in list_windows, narrowed to 32 bits.
  return WindowCorner{static_cast<std::int32_t>(origin->dst_x - wm[0] + gtk[0]),
                      static_cast<std::int32_t>(origin->dst_y - wm[2] + gtk[2])};
}

}  // namespace morvane::x11
