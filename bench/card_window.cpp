// The card bench's peer: a bare GTK window, built hidden at the card's place, that a file arriving in a
// folder (inotify) shows at once, painted one flat grey: what a native card costs from the file to the
// screen, with nothing of a web page in it.
// Usage: card_window <folder> <x> <y> <width> <height>
#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

namespace {

GtkWidget* window = nullptr;

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  return TRUE;
}

gboolean on_file(GIOChannel* channel, GIOCondition, gpointer) {
  alignas(inotify_event) char events[4096];
  const ssize_t n = read(g_io_channel_unix_get_fd(channel), events, sizeof events);
  for (ssize_t off = 0; n > 0 && off < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(events + off);
    if (e->len > 0 && e->name[0] != '.') gtk_widget_show(window);
    off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  gtk_init(nullptr, nullptr);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Card peer");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[4]), std::atoi(argv[5]));
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_widget_realize(window);
  const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, argv[1], IN_MOVED_TO | IN_CLOSE_WRITE) < 0) return 1;
  GIOChannel* channel = g_io_channel_unix_new(in);
  g_io_add_watch(channel, G_IO_IN, on_file, nullptr);
  g_print("ready\n");
  gtk_main();
  return 0;
}
