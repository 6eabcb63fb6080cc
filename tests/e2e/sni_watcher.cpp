// A stand-in for the panel's StatusNotifierWatcher in end-to-end tests: it owns the watcher name on the
// session bus and appends the bus name of every item that registers to the file given as argument, one a
// line. It runs until SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

const char* kXml = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
  </interface></node>)";

std::string g_output;

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    if (FILE* f = std::fopen(g_output.c_str(), "a")) {
      std::fprintf(f, "%s\n", service);
      std::fclose(f);
    }
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  if (std::string(name) == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_boolean(TRUE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file for registered items>\n", argv[0]);
    return 2;
  }
  g_output = argv[1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 result = 0;
  if (owned) g_variant_get(owned, "(u)", &result);
  if (result != 1) {
    std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher\n");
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
