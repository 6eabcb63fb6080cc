// The baseline of the overlay latency benchmark: the least a native window can do on this X server. It
// grabs the capture key on the root window; on a press it takes the screen through MIT-SHM and shows one
// undecorated, always-on-top GTK window over the whole screen painting those pixels under 25 % black.
// The window is built at the first press (the cold case) and hidden and shown again after that; Escape
// (the window has the focus) hides it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Baseline {
  Display* display = nullptr;
  Window root = 0;
  int width = 0, height = 0;
  XImage* shot = nullptr;
  XShmSegmentInfo segment{};
  std::vector<unsigned char> pixels;  // the frozen screen, 32-bit BGRX as cairo's RGB24
  cairo_surface_t* surface = nullptr;
  GtkWidget* window = nullptr;
  KeyCode capture_key = 0;
};

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto& b = *static_cast<Baseline*>(data);
  if (b.surface) {
    cairo_set_source_surface(cr, b.surface, 0, 0);
    cairo_paint(cr);
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_paint(cr);
  return TRUE;
}

gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_Escape) gtk_widget_hide(window);
  return TRUE;
}

void show_frozen(Baseline& b) {
  if (!XShmGetImage(b.display, b.root, b.shot, 0, 0, AllPlanes)) {
    std::fprintf(stderr, "frozen_window: XShmGetImage failed\n");
    return;
  }
  const int stride = b.shot->bytes_per_line;
  b.pixels.assign(b.shot->data, b.shot->data + static_cast<std::size_t>(stride) * b.height);
  if (b.surface) cairo_surface_destroy(b.surface);
  b.surface = cairo_image_surface_create_for_data(b.pixels.data(), CAIRO_FORMAT_RGB24, b.width, b.height, stride);
  if (!b.window) {
    b.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(b.window), "Baseline Frozen Screen");
    gtk_window_set_decorated(GTK_WINDOW(b.window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(b.window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(b.window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(b.window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(b.window), b.width, b.height);
    gtk_window_move(GTK_WINDOW(b.window), 0, 0);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, b.width, b.height);
    g_signal_connect(area, "draw", G_CALLBACK(on_draw), &b);
    gtk_container_add(GTK_CONTAINER(b.window), area);
    g_signal_connect(b.window, "key-press-event", G_CALLBACK(on_key), &b);
    gtk_widget_show_all(b.window);
  } else {
    gtk_widget_queue_draw(b.window);
    gtk_window_move(GTK_WINDOW(b.window), 0, 0);
    gtk_widget_show(b.window);
  }
  gtk_window_present(GTK_WINDOW(b.window));
}

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto& b = *static_cast<Baseline*>(data);
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type != KeyPress) return GDK_FILTER_CONTINUE;
  if (e->xkey.keycode == b.capture_key) {
    show_frozen(b);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* key = argc > 1 ? argv[1] : "Print";
  gtk_init(nullptr, nullptr);
  Baseline b;
  b.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  b.root = DefaultRootWindow(b.display);
  b.width = DisplayWidth(b.display, DefaultScreen(b.display));
  b.height = DisplayHeight(b.display, DefaultScreen(b.display));
  if (!XShmQueryExtension(b.display)) {
    std::fprintf(stderr, "frozen_window: no MIT-SHM\n");
    return 1;
  }
  Visual* visual = DefaultVisual(b.display, DefaultScreen(b.display));
  b.shot = XShmCreateImage(b.display, visual, DefaultDepth(b.display, DefaultScreen(b.display)), ZPixmap, nullptr,
                           &b.segment, b.width, b.height);
  b.segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(b.shot->bytes_per_line) * b.height, IPC_CREAT | 0600);
  b.segment.shmaddr = b.shot->data = static_cast<char*>(shmat(b.segment.shmid, nullptr, 0));
  b.segment.readOnly = False;
  XShmAttach(b.display, &b.segment);
  XSync(b.display, False);
  shmctl(b.segment.shmid, IPC_RMID, nullptr);

  b.capture_key = XKeysymToKeycode(b.display, XStringToKeysym(key));
  // The key alone and with Caps Lock or Num Lock, as the app grabs it.
  for (unsigned modifiers : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}})
    XGrabKey(b.display, b.capture_key, modifiers, b.root, False, GrabModeAsync, GrabModeAsync);
  XSelectInput(b.display, b.root, KeyPressMask);
  XSync(b.display, False);
  gdk_window_add_filter(nullptr, on_root_event, &b);
  // Ready: the start-up probe of the benchmark script waits for this line.
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
