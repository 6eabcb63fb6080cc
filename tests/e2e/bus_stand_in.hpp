// What the end-to-end tests' stand-ins for desktop services share: own a well-known name on the session bus
// with one object, print "ready", and serve until SIGTERM.
#pragma once

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

// Returns the process's exit code: 0 after SIGTERM, 1 when there is no bus or the name is taken.
inline int serve_stand_in(const char* xml, const char* object_path, const char* bus_name,
                          const GDBusInterfaceVTable& vtable) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  // 4: do not queue; the reply says 1 when the name is ours.
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", bus_name, 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 result = 0;
  if (owned) g_variant_get(owned, "(u)", &result);
  if (result != 1) {
    std::fprintf(stderr, "cannot own %s\n", bus_name);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}
