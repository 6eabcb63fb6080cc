/*
 * Publishes the application's tray icon as a StatusNotifierItem on the session bus, with a
 * dbusmenu menu at kMenuPath. build() resets any earlier state, then connects, notes the current
 * watcher owner, renders the icon pixmaps and builds the menu tree. It then registers the item
 * object and claims a per-process bus name. Finally it waits until the menu object is exported,
 * registers with the watcher and keeps watching the watcher name. Impl owns every handle, and
 * reset() releases them in dependency order on rebuild, on failure and on destruction. Bus method
 * calls and menu activations are routed to the handlers stored in Impl, while property reads are
 * answered from the spec and the cached pixmaps.
 */
#include "platform/linux/sni_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "base/log.hpp"
#include "platform/linux/app_icon.hpp"
#include "platform/linux/x11_menu_wait.hpp"

namespace morvane {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Every synchronous bus call uses this timeout, and it is also the deadline for the menu export
// wait.
constexpr int kWatcherTimeoutMs = 5000;
// Each menu item's id string is attached to its GObject under this key; on_item_activated and
// set_item_visible read it back to match items.
constexpr const char* kItemIdKey = "morvane-item-id";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// The item's introspection data: on_method and on_get_property back it, and with no property
// setter in the vtable every property stays read-only.
constexpr const char* kItemXml = R"(<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconThemePath' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='OverlayIconName' type='s' access='read'/>
    <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionMovieName' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
    <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>
    <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewAttentionIcon'/>
    <signal name='NewOverlayIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'><arg name='status' type='s'/></signal>
  </interface>
</node>)";

// Takes ownership of the error and frees it, so callers must not touch it afterwards; a null error
// yields "unknown error".
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// The icon at the sizes panels ask for, as ARGB32 in network byte order.
GVariant* icon_pixmaps(const RgbaImage& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // Renders only when the pixel buffer holds exactly width x height RGBA bytes; otherwise the
  // result is an empty array and the panel gets no pixmap.
  if (icon.width > 0 && icon.height > 0 && icon.pixels.size() == std::size_t{icon.width} * icon.height * 4) {
    // Wraps the icon's own buffer without copying it and with no destroy function, so the icon
    // must outlive source, which is unreffed after the loop.
    GdkPixbuf* source = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    for (int size : {22, 32, 48, 64}) {
      const int w = size;
      // Width is fixed at the size and height keeps the aspect ratio: a 200x100 icon at size 32
      // gives 32x16; the result is clamped to at least 1.
      const int h = std::max(1, static_cast<int>(static_cast<long long>(size) * icon.height / icon.width));
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, w, h, GDK_INTERP_HYPER);
      // A size that fails to scale is skipped, and the other sizes are still added.
      if (!scaled) continue;
      const int stride = gdk_pixbuf_get_rowstride(scaled);
      const guchar* px = gdk_pixbuf_read_pixels(scaled);
      std::vector<guchar> argb(static_cast<std::size_t>(w) * h * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Rows are addressed by the pixbuf's rowstride, which may exceed w*4 because of padding,
          // while the output is packed tightly.
          const guchar* s = px + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
          guchar* d = argb.data() + (static_cast<std::size_t>(y) * w + x) * 4;
          // Reorders RGBA to ARGB: alpha goes first, then red, green and blue, as the protocol
          // expects in network byte order.
          d[0] = s[3];
          d[1] = s[0];
          d[2] = s[1];
          d[3] = s[2];
        }
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      // The @ay format consumes the floating bytes value, so it needs no unref here.
      g_variant_builder_add(&builder, "(ii@ay)", w, h, bytes);
      g_object_unref(scaled);
    }
    g_object_unref(source);
  }
  // Sinks the floating result so the caller holds a full reference; it is kept in pixmaps and
  // released in reset().
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// Returns a fresh floating empty a(iiay), so each property reply owns its own value.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct SniTray::Impl {
  TraySpec spec;
  MenuHandler on_menu;
  IconHandler on_icon;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object_id = 0;
  guint watch_id = 0;
  // Set only after RequestName made us the primary owner; reset() sends ReleaseName only when this
  // is true.
  bool owns_name = false;
  std::string bus_name;
  // Unique name of the watcher we last registered with; on_watcher_appeared compares against it to
  // avoid registering twice with the same watcher.
  std::string watcher_owner;
  GVariant* pixmaps = nullptr;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;

  ~Impl() { reset(); }

  // Safe to call repeatedly because every handle is zeroed after release. The name watch goes
  // first so no callback fires during teardown, and the bus goes last because the earlier steps
  // use it.
  void reset() {
    if (watch_id) g_bus_unwatch_name(watch_id);
    watch_id = 0;
    if (object_id && bus) g_dbus_connection_unregister_object(bus, object_id);
    object_id = 0;
    if (owns_name && bus) {
      // ReleaseName is best effort: it waits 1 s and ignores both the error and the reply code.
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", bus_name.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
    owns_name = false;
    if (menu_server) g_object_unref(menu_server);
    menu_server = nullptr;
    if (menu_root) g_object_unref(menu_root);
    menu_root = nullptr;
    if (pixmaps) g_variant_unref(pixmaps);
    pixmaps = nullptr;
    if (node) g_dbus_node_info_unref(node);
    node = nullptr;
    if (bus) g_object_unref(bus);
    bus = nullptr;
  }

  // Runs a synchronous call and returns a reply the caller must unref; on failure it throws,
  // prefixing the bus error with step.
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                 const char* reply_type, const char* step) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kWatcherTimeoutMs, nullptr, &error);
    if (!reply) throw std::runtime_error(std::string(step) + ": " + take_error(error));
    return reply;
  }

  void register_with_watcher() {
    GVariant* r = call(kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                       g_variant_new("(s)", bus_name.c_str()), nullptr, "StatusNotifierWatcher refused the item");
    g_variant_unref(r);
  }

  // The root is id 0 and entries are numbered from 1 in spec order, separators included, so ids
  // follow the entry positions.
  void build_menu() {
    menu_root = dbusmenu_menuitem_new_with_id(0);
    int next_id = 1;
    for (const TrayMenuEntry& entry : spec.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(next_id++);
      if (entry.separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, entry.visible ? TRUE : FALSE);
        // The item owns a copy of the id, freed together with the item.
        g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
        // this is the signal's user data, so the handlers rely on Impl outliving the menu items.
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Impl::on_item_activated), this);
      }
      dbusmenu_menuitem_child_append(menu_root, item);
      // Drops the local reference once the item is appended; the item remains a child of the root.
      g_object_unref(item);
    }
    menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(menu_server, menu_root);
  }

  // Whether the menu server has put its object on our connection: a second object for the same interface and
  // path is then refused with G_IO_ERROR_EXISTS. The probe is taken down at once when it is not.
  bool menu_exported() const {
    // The probe is static with a ref_count of -1, so registering it never tries to ref or free it.
    static GDBusInterfaceInfo probe = {-1, const_cast<gchar*>(kMenuInterface), nullptr, nullptr, nullptr, nullptr};
    static const GDBusInterfaceVTable no_calls = {nullptr, nullptr, nullptr, {}};
    GError* error = nullptr;
    // If the registration succeeds the path was still free, meaning the server has not exported
    // yet, so the probe is removed right away.
    const guint id = g_dbus_connection_register_object(bus, kMenuPath, &probe, &no_calls, nullptr, nullptr, &error);
    if (id) {
      g_dbus_connection_unregister_object(bus, id);
      return false;
    }
    const bool exists = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS);
    // Any error other than EXISTS is a real failure and is thrown instead of being treated as "not
    // yet".
    if (!exists) throw std::runtime_error("menu object: " + take_error(error));
    g_error_free(error);
    return true;
  }

  // The menu server exports its object only once the main loop has handed it the bus. A watcher or panel
  // asks for the menu as soon as the item registers, so the loop is turned here until the menu is there.
  void wait_for_menu_export() const {
    GMainContext* context = g_main_context_ref_thread_default();
    // The deadline is 5000 ms x 1000 = 5,000,000 µs of monotonic time from now.
    const gint64 deadline_us = g_get_monotonic_time() + gint64{kWatcherTimeoutMs} * 1000;
    bool exported = menu_exported();
    while (!exported && g_get_monotonic_time() < deadline_us) {
      // Not iterating means another thread runs this loop: the export happens there.
      if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
      exported = menu_exported();
    }
    g_main_context_unref(context);
    if (!exported)
      throw std::runtime_error("menu object: not exported within " + std::to_string(kWatcherTimeoutMs / 1000) + " s");
  }

  // Exceptions are logged here so they never unwind through GLib's C signal emission.
  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (!id || !impl->on_menu) return;
    try {
      impl->on_menu(id);
    } catch (const std::exception& e) {
      log_line("tray", std::string("menu item failed: ") + e.what());
    }
  }

  // Maps the SNI actions to clicks on button release: Activate to left, SecondaryActivate to
  // middle, ContextMenu to right.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // Scroll matches no branch, so event keeps its default-constructed value and is passed on only
    // if its kind is not kNone.
    TrayEvent event;
    const std::string name = method;
    if (name == "Activate") {
      event = {TrayEventKind::kClick, TrayButton::kLeft, TrayButtonState::kUp};
    } else if (name == "SecondaryActivate") {
      event = {TrayEventKind::kClick, TrayButton::kMiddle, TrayButtonState::kUp};
    } else if (name == "ContextMenu") {
      event = {TrayEventKind::kClick, TrayButton::kRight, TrayButtonState::kUp};
    }
    // Answer first: the handler may end the process or take a while.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (event.kind == TrayEventKind::kNone || !impl->on_icon) return;
    try {
      impl->on_icon(event);
    } catch (const std::exception& e) {
      log_line("tray", std::string("icon event failed: ") + e.what());
    }
  }

  // Each reply is a new floating value, except IconPixmap, which hands out an extra reference to
  // the cached pixmaps.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(impl->spec.id.c_str());
    if (name == "Title") return g_variant_new_string(impl->spec.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return g_variant_ref(impl->pixmaps);
    // Overlay and attention icons are always empty, and Status is always "Active", so a host never
    // switches to them.
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName")
      return g_variant_new_string("");
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), impl->spec.tooltip.c_str(), "");
    // Tells the host whether a left click should open the menu instead of sending Activate.
    if (name == "ItemIsMenu") return g_variant_new_boolean(impl->spec.menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // Any property missing from the list above is answered with UnknownProperty.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // A watcher that starts after us, or a panel restart that brings a new one: register with it so the icon
  // shows (again).
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // The watch also fires once when it starts; if the owner is the one build() already registered
    // with, the call is skipped.
    if (!owner || impl->watcher_owner == owner) return;
    impl->watcher_owner = owner;
    // Asynchronous with no callback: if the registration fails it is dropped silently.
    g_dbus_connection_call(impl->bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", impl->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kWatcherTimeoutMs, nullptr, nullptr, nullptr);
  }
};

SniTray::SniTray() : impl_(std::make_unique<Impl>()) {}

void SniTray::set_item_visible(const std::string& item_id, bool visible) {
  // Does nothing before build() has made the menu. Every child whose id matches is updated, so
  // duplicate ids all change.
  if (!impl_->menu_root) return;
  for (GList* l = dbusmenu_menuitem_get_children(impl_->menu_root); l; l = l->next) {
    auto* item = static_cast<DbusmenuMenuitem*>(l->data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id && item_id == id) dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, visible);
  }
}
SniTray::~SniTray() = default;

std::optional<RgbaImage> SniTray::default_window_icon() { return app_icon_image(); }

std::string SniTray::bus_name() const { return impl_->bus_name; }

void SniTray::build(const TraySpec& spec, MenuHandler on_menu, IconHandler on_icon) {
  Impl& d = *impl_;
  // Resetting first lets a second build() replace the previous item entirely.
  d.reset();
  d.spec = spec;
  d.on_menu = std::move(on_menu);
  d.on_icon = std::move(on_icon);
  try {
    GError* error = nullptr;
    d.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!d.bus) throw std::runtime_error("no session bus: " + take_error(error));

    // No error pointer is passed: a failure here only means there is no watcher yet.
    GVariant* owner = g_dbus_connection_call_sync(d.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kWatcherTimeoutMs, nullptr, nullptr);
    // Without a watcher (a desktop with no panel yet, or none that shows items) the item is built all the
    // same and registers once one appears: the name is watched below.
    if (owner) {
      const gchar* owner_name = nullptr;
      // &s borrows the string from the reply, so it is copied into watcher_owner before the reply
      // is unreffed.
      g_variant_get(owner, "(&s)", &owner_name);
      d.watcher_owner = owner_name;
      g_variant_unref(owner);
    } else {
      log_line("tray", "no StatusNotifierWatcher on the session bus: the icon appears once a panel offers one");
    }

    d.pixmaps = icon_pixmaps(spec.icon);
    d.build_menu();

    d.node = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (!d.node) throw std::runtime_error("item interface: " + take_error(error));
    static const GDBusInterfaceVTable vtable = {&Impl::on_method, &Impl::on_get_property, nullptr, {}};
    // &d is the user data for both callbacks; reset() unregisters the object before Impl goes
    // away.
    d.object_id = g_dbus_connection_register_object(
        d.bus, kItemPath, g_dbus_node_info_lookup_interface(d.node, kItemInterface), &vtable, &d, nullptr, &error);
    if (!d.object_id) throw std::runtime_error("item object: " + take_error(error));

    static std::atomic<int> instance{0};
    // The process id plus a counter shared by all trays keeps names unique across builds: process
    // 4242's first build gets "org.kde.StatusNotifierItem-4242-1".
    d.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instance);
    GVariant* owned = d.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                             g_variant_new("(su)", d.bus_name.c_str(), 4u /* do not queue */), "(u)",
                             "item name");
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
    // Only reply 1, primary owner, counts; any other reply means someone else holds the name.
    if (result != 1) throw std::runtime_error("item name " + d.bus_name + " is taken");
    d.owns_name = true;

    // Runs before registering so that a host asking for the menu right after registration finds
    // it.
    d.wait_for_menu_export();
    if (!d.watcher_owner.empty()) d.register_with_watcher();
    // Set up last, so the watch's initial callback finds the owner already registered with and
    // skips it.
    d.watch_id = g_bus_watch_name_on_connection(d.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &Impl::on_watcher_appeared, nullptr, &d, nullptr);
  } catch (...) {
    // Any failure tears down the partly built state, so the tray is left empty, and then rethrows.
    d.reset();
    throw;
  }
}

// The panel's menu is an unmanaged window of the panel's own, under the pointer that chose the item.
void SniTray::wait_until_menu_gone(std::chrono::milliseconds limit) {
  // Never throws: a timeout or an error while waiting is only logged.
  try {
    if (!x11::wait_until_menu_under_pointer_gone(limit))
      log_format("tray", "the menu was still on the screen after %lld ms", static_cast<long long>(limit.count()));
  } catch (const std::exception& e) {
    log_line("tray", std::string("could not wait for the menu to close: ") + e.what());
  }
}

}  // namespace morvane
