/*
 * Opens a file with the desktop's default application, or reveals it in the file manager.
 * Revealing first asks the session bus's FileManager1 service to show the file selected; when
 * there is no bus, the path cannot become a URI, or the call fails or times out, it opens the
 * parent folder instead. Both routes turn the path into a file URI, and a failed launch throws
 * std::runtime_error carrying GLib's message.
 */
#include "platform/linux/gio_file_opener.hpp"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace morvane {

namespace {

// Milliseconds the ShowItems call waits for a reply; past it the call fails and reveal falls back.
constexpr int kShowItemsTimeoutMs = 5000;

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

std::string file_uri(const std::filesystem::path& path) {
  GError* raw = nullptr;
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &raw);
  // Owns the GError, so it is freed on the return and on the throw alike.
  ErrorPtr error(raw);
  if (!uri) throw std::runtime_error(error ? error->message : "cannot make a file address");
  std::string out(uri);
  g_free(uri);
  return out;
}

void launch_default(const std::filesystem::path& path) {
  const std::string uri = file_uri(path);
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!launched) throw std::runtime_error(error ? error->message : "no application opens " + uri);
}

// Asks the session's file manager to show the file selected; false when there is none or it refuses.
bool show_items(const std::filesystem::path& file) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr bus_error(raw);
  if (!bus) return false;
  std::string uri;
  try {
    // The bus reference is dropped before returning false here.
    uri = file_uri(file);
  } catch (const std::runtime_error&) {
    g_object_unref(bus);
    return false;
  }
  const char* uris[] = {uri.c_str(), nullptr};
  raw = nullptr;
  // The second argument, the startup id, is sent empty.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
      &raw);
  ErrorPtr call_error(raw);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

void GioFileOpener::reveal(const std::filesystem::path& file) {
  if (show_items(file)) return;
  // Throws when no application opens the folder.
  launch_default(file.parent_path());
}

void GioFileOpener::open(const std::filesystem::path& file) { launch_default(file); }

}  // namespace morvane
