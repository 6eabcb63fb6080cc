// A text file in a GTK text view in a scrolled window, as a toolkit program shows one, for the scrolling
// capture's end-to-end test: the wheel scrolls it the way GTK scrolls, and the test scrolls it by line for
// its truth.
//
//   e2e_text_view <file> <title>
//
// Prints "view <x> <y> <width> <height>" (the text's area in root-window pixels) once it has drawn. Each
// line on stdin is a row offset ("-" keeps the current one), answered with the offset the view then draws
// at ("at <offset>").
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct View {
  GtkWidget* window = nullptr;
  GtkWidget* text = nullptr;
  GtkAdjustment* adjustment = nullptr;
  bool reported = false;
};

int shown_offset(View& v) {
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(v.text), &visible);
  return visible.y;
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer data) {
  View& v = *static_cast<View*>(data);
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const std::string command(line);
  g_free(line);
  if (command.rfind('-', 0) != 0) gtk_adjustment_set_value(v.adjustment, std::strtod(command.c_str(), nullptr));
  // The offset the view draws at (the test waits for the screen to show it).
  std::printf("at %d\n", shown_offset(v));
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean on_drawn(GtkWidget* widget, cairo_t*, gpointer data) {
  View& v = *static_cast<View*>(data);
  if (v.reported) return FALSE;
  v.reported = true;
  GdkWindow* window = gtk_text_view_get_window(GTK_TEXT_VIEW(widget), GTK_TEXT_WINDOW_TEXT);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  std::printf("view %d %d %d %d\n", x, y, gdk_window_get_width(window), gdk_window_get_height(window));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file> <title>\n", argv[0]);
    return 2;
  }
  gchar* contents = nullptr;
  if (!g_file_get_contents(argv[1], &contents, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  View v;
  v.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(v.window), argv[2]);
  gtk_window_set_default_size(GTK_WINDOW(v.window), 720, 640);
  gtk_window_move(GTK_WINDOW(v.window), 0, 0);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  v.text = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(v.text), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(v.text), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(v.text), TRUE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(v.text)), contents, -1);
  g_free(contents);
  gtk_container_add(GTK_CONTAINER(scrolled), v.text);
  gtk_container_add(GTK_CONTAINER(v.window), scrolled);
  v.adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(v.text));
  g_signal_connect(v.text, "draw", G_CALLBACK(on_drawn), &v);
  g_signal_connect(v.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, &v);
  gtk_widget_show_all(v.window);
  gtk_main();
  return 0;
}
