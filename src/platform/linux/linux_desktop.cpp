/*
 * Provides the Linux desktop services: folder lookups through GLib's XDG helpers, desktop
 * notifications sent over the session D-Bus without waiting for a reply, and a log-in autostart
 * entry kept as a .desktop file. desktop_exec_value turns an argument vector into the entry's Exec
 * line. enable builds that line before it touches the disk, so a rejected argument leaves any
 * existing entry as it was.
 */
#include "platform/linux/linux_desktop.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/files.hpp"

namespace morvane {

namespace fs = std::filesystem;

std::optional<fs::path> LinuxDesktop::user_data_dir() {
  const char* dir = g_get_user_data_dir();
  // An unset or empty data folder gives nullopt rather than an empty path.
  if (!dir || !*dir) return std::nullopt;
  return fs::path(dir);
}

std::optional<fs::path> LinuxDesktop::pictures_dir() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); dir && *dir) return fs::path(dir);
  // No user-dirs configuration: the conventional folder in the home directory.
  const char* home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / "Pictures";
}

fs::path LinuxDesktop::temp_dir() { return fs::path(g_get_tmp_dir()); }

bool LinuxDesktop::notify(const std::string& title, const std::string& body) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus there is no notification service to reach, so false; otherwise true,
  // which only means the call was sent.
  if (!bus) return false;
  GVariantBuilder actions;
  // The empty action list and hint dictionary fill the "as" and "a{sv}" slots that the Notify
  // signature requires.
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The reply is not awaited: the connection is released when it comes, or when the call fails.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", g_get_application_name() ? g_get_application_name() : "",
                                       0u, "", title.c_str(), body.c_str(), &actions, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer) {
                           // Errors are dropped; a reply, if any, is freed.
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                           if (reply) g_variant_unref(reply);
                           g_object_unref(source);
                         },
                         nullptr);
  return true;
}

std::string desktop_exec_value(const std::vector<std::string>& argv) {
  // An argument holding any of these characters, or an empty one, is wrapped in double quotes.
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  for (const std::string& arg : argv) {
    for (unsigned char c : arg)
      if (c < 0x20 || c == 0x7f) throw std::invalid_argument("an Exec argument cannot hold control characters: " + arg);
    if (!out.empty()) out += ' ';
    // Example: {"/usr/bin/app", "--name", "a b"} gives /usr/bin/app --name "a b", where only the
    // third argument is quoted.
    const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
    // First the quoting rule: inside double quotes, " ` $ and \ take a backslash.
    std::string quoted;
    if (quote) quoted += '"';
    for (char c : arg) {
      if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
      quoted += c;
    }
    if (quote) quoted += '"';
    // Then the value escapes of the file format (a backslash doubles) and the field-code escape.
    for (char c : quoted) {
      // Example: the argument a"b is quoted to "a\"b", then its backslash doubles, giving "a\\"b";
      // the argument 50% becomes 50%%.
      if (c == '\\')
        out += "\\\\";
      else if (c == '%')
        out += "%%";
      else
        out += c;
    }
  }
  return out;
}

fs::path current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the link path itself is returned.
  if (ec) return fs::path("/proc/self/exe");
  return exe;
}

fs::path XdgAutostart::default_entry_path(const std::string& app_id) {
  // g_get_user_config_dir is $XDG_CONFIG_HOME, or ~/.config when that is unset.
  return fs::path(g_get_user_config_dir()) / "autostart" / (app_id + ".desktop");
}

XdgAutostart::XdgAutostart(fs::path entry_path, std::string name, std::vector<std::string> argv)
    : entry_path_(std::move(entry_path)), name_(std::move(name)), argv_(std::move(argv)) {}

void XdgAutostart::enable() {
  std::string exec;
  try {
    exec = desktop_exec_value(argv_);
  } catch (const std::invalid_argument& e) {
    // Rethrown as runtime_error, so every enable failure reaches callers as one exception type.
    throw std::runtime_error(std::string("autostart entry not written: ") + e.what());
  }
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name_ << "\n"
        << "Exec=" << exec << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
  std::error_code ec;
  // The autostart folder may not exist yet on a fresh account.
  fs::create_directories(entry_path_.parent_path(), ec);
  if (ec) throw std::runtime_error("create " + entry_path_.parent_path().string() + " failed: " + ec.message());
  try {
    replace_file(entry_path_, entry.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("write " + entry_path_.string() + " failed: " + e.what());
  }
}

void XdgAutostart::disable() {
  std::error_code ec;
  // Removing a file that is absent is not an error, so disabling twice succeeds.
  fs::remove(entry_path_, ec);
  if (ec) throw std::runtime_error("remove " + entry_path_.string() + " failed: " + ec.message());
}

bool XdgAutostart::is_enabled() {
  std::ifstream in(entry_path_);
  if (!in) return false;
  // A desktop that turns an entry off keeps the file and marks it.
  std::string line;
  while (std::getline(in, line)) {
    // Lines are compared whole, so a spaced "Hidden = true" does not count as a mark.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  // Any readable file without these marks counts as enabled, whoever wrote it.
  return true;
}

}  // namespace morvane
