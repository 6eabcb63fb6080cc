// A stand-in for the panel's StatusNotifierWatcher in end-to-end tests: it owns the watcher name on the
// session bus and appends the bus name of every item that registers to the file given as argument, one a
// line. It runs until SIGTERM.
#include <cstdio>
#include <string>

#include "bus_stand_in.hpp"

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
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  return serve_stand_in(kXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", vtable);
}
