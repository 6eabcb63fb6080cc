// Dragging capture files out of a window into other applications: a GTK drag that offers the files as
// text/uri-list, with a picture of the file under the pointer. The page calls it while the mouse button
// that started its own (cancelled) drag is still held; that press starts the X drag.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/command_error.hpp"
#include "base/json_read.hpp"
#include "platform/linux/shell_impl.hpp"

namespace morvane {

namespace {

constexpr const char* kStartDrag = "plugin:drag|start_drag";
constexpr int kIconSizePx = 128;
constexpr guint kUriListTarget = 1;

// One drag in progress: what it offers and whom it answers. Freed when the drag ends.
struct FileDrag {
  std::vector<std::string> uris;
  std::shared_ptr<Reply> reply;
  GtkWidget* source = nullptr;
  bool failed = false;
  bool finished = false;
  gulong data_handler = 0, failed_handler = 0, end_handler = 0, destroy_handler = 0;
};

void finish(FileDrag* drag, const char* result) {
  if (drag->finished) return;
  drag->finished = true;
  for (gulong* id : {&drag->data_handler, &drag->failed_handler, &drag->end_handler, &drag->destroy_handler})
    if (*id != 0) g_signal_handler_disconnect(drag->source, *id);
  drag->reply->json(Json{{"result", result}});
  g_object_unref(drag->source);
  delete drag;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* drag = static_cast<FileDrag*>(user);
  std::vector<gchar*> uris;
  for (auto& uri : drag->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer user) {
  static_cast<FileDrag*>(user)->failed = true;
  return FALSE;  // let GTK show the icon sliding back
}

void on_end(GtkWidget*, GdkDragContext*, gpointer user) {
  auto* drag = static_cast<FileDrag*>(user);
  finish(drag, drag->failed ? "cancelled" : "dropped");
}

// A window closed during its drag takes the drag with it.
void on_destroy(GtkWidget*, gpointer user) { finish(static_cast<FileDrag*>(user), "cancelled"); }

std::vector<std::string> read_items(const Args& args) {
  return args.read("item", [](const Json& v) {
    if (!v.is_array() || v.empty()) throw ConversionError("expected a non-empty list of file paths, got " + json_read::describe(v));
    std::vector<std::string> paths;
    for (const Json& item : v) paths.push_back(json_read::text(item));
    return paths;
  });
}

void set_icon(GdkDragContext* context, const std::string& icon_path) {
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(icon_path.c_str(), kIconSizePx, kIconSizePx, TRUE, &error);
  if (!icon) {
    // A video or an unreadable picture: the theme's file icon instead.
    g_clear_error(&error);
    gtk_drag_set_icon_default(context);
    return;
  }
  gtk_drag_set_icon_pixbuf(context, icon, gdk_pixbuf_get_width(icon) / 2, gdk_pixbuf_get_height(icon) / 2);
  g_object_unref(icon);
}

// Starts the drag or throws CommandError with the reason it cannot.
void start_file_drag(GtkShell::Impl& shell, Invocation&& call) {
  const Args args(kStartDrag, call.args);
  const std::vector<std::string> paths = read_items(args);
  const std::string icon = args.text("icon");

  auto drag = std::make_unique<FileDrag>();
  for (const auto& path : paths) {
    struct stat info {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      throw CommandError("drag failed: not a file: " + path);
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
      const std::string cause = error ? error->message : "unknown error";
      g_clear_error(&error);
      throw CommandError("drag failed: " + cause);
    }
    drag->uris.emplace_back(uri);
    g_free(uri);
  }

  ShellWindow* w = shell.find(call.window_label);
  if (!w) throw CommandError("drag failed: the window " + call.window_label + " is gone");
  if (!w->held_button) throw CommandError("drag failed: no mouse button is held over the window");
  GdkEvent* press = w->held_button;
  const auto button = static_cast<gint>(press->button.button);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, kUriListTarget);
  // The toplevel is the source: the web view's own drag handlers stay out of it.
  drag->source = GTK_WIDGET(g_object_ref(w->window));
  drag->reply = call.reply;
  FileDrag* d = drag.get();
  d->data_handler = g_signal_connect(d->source, "drag-data-get", G_CALLBACK(on_data_get), d);
  d->failed_handler = g_signal_connect(d->source, "drag-failed", G_CALLBACK(on_failed), d);
  d->end_handler = g_signal_connect(d->source, "drag-end", G_CALLBACK(on_end), d);
  d->destroy_handler = g_signal_connect(d->source, "destroy", G_CALLBACK(on_destroy), d);

  GdkDragContext* context = gtk_drag_begin_with_coordinates(d->source, targets, GDK_ACTION_COPY, button, press, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) {
    for (gulong id : {d->data_handler, d->failed_handler, d->end_handler, d->destroy_handler})
      g_signal_handler_disconnect(d->source, id);
    g_object_unref(d->source);
    throw CommandError("drag failed: the drag could not start");
  }
  // The drag owns the pointer now: the release never reaches the page.
  gdk_event_free(w->held_button);
  w->held_button = nullptr;
  set_icon(context, icon);
  drag.release();  // finish() frees it
}

}  // namespace

void GtkShell::register_drag_plugin() {
  Impl* impl = impl_.get();
  register_plugin_op(kStartDrag, [impl](Invocation&& call) {
    auto reply = call.reply;
    impl->on_main([&] {
      try {
        start_file_drag(*impl, std::move(call));
      } catch (const std::exception& e) {
        reply->reject(e.what());
      }
    });
  });
}

}  // namespace morvane
