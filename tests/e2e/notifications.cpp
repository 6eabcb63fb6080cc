// A stand-in for the desktop's notification server in end-to-end tests: it owns
// org.freedesktop.Notifications on the session bus and appends "summary<TAB>body" of every notification to
// the file given as argument, one a line. It prints "ready" once it owns the name and runs until SIGTERM.
#include <cstdio>
#include <string>

#include "bus_stand_in.hpp"

namespace {

// The introspection data serve_stand_in registers. Notify's eight in-arguments fix the child
// positions read below: summary at 3, body at 4.
const char* kXml = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='Notify'>
      <arg name='app_name' type='s' direction='in'/><arg name='replaces_id' type='u' direction='in'/>
      <arg name='app_icon' type='s' direction='in'/><arg name='summary' type='s' direction='in'/>
      <arg name='body' type='s' direction='in'/><arg name='actions' type='as' direction='in'/>
      <arg name='hints' type='a{sv}' direction='in'/><arg name='expire_timeout' type='i' direction='in'/>
      <arg name='id' type='u' direction='out'/>
    </method>
    <method name='GetCapabilities'><arg name='capabilities' type='as' direction='out'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/>
    </method>
  </interface></node>)";

// Set once in main before the loop runs; each Notify opens it anew in append mode.
std::string g_output;
// Ids handed back by Notify: 1, 2, 3 in call order. replaces_id is not read, so every call gets a
// new id.
guint32 g_next_id = 1;

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // &s borrows the strings from params without copying them; they stay valid while params lives,
    // which covers the write below.
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    // Opening and closing the file per notification puts each line on disk before the reply is
    // sent. A file that cannot be opened drops the line, but the call still succeeds.
    if (FILE* f = std::fopen(g_output.c_str(), "a")) {
      std::fprintf(f, "%s\t%s\n", summary, body);
      std::fclose(f);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
  } else if (name == "GetCapabilities") {
    // Advertises the single capability body, as the one-element tuple that the as out-argument
    // needs.
    g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@as ['body'],)"));
  } else {
    // Any method other than the two above lands here. Only GetServerInformation is declared, and
    // it gets four fixed strings.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "e2e", "morvane", "1", "1.2"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file for notifications>\n", argv[0]);
    return 2;
  }
  g_output = argv[1];
  // The two null entries mean the interface has no property getter or setter.
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  return serve_stand_in(kXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", vtable);
}
