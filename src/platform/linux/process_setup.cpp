#include "platform/linux/process_setup.hpp"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace morvane {

namespace {

gboolean run_quit(gpointer quit) {
  (*static_cast<std::function<void()>*>(quit))();
  return G_SOURCE_CONTINUE;  // not reached: quit ends the process
}

// A DRM render node is what a GPU driver renders through; without one WebKit's GL is Mesa's software
// rasteriser.
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// Painting a page through software GL makes that rasteriser compile a shader for every new kind of drawing,
// on the processor, tens of milliseconds each, in the middle of the page's frames: the capture overlay's
// first frames after a press waited for them. Without a GPU, WebKit's painter works on the processor
// itself (the frames are still composited through GL). The user's own setting is kept. Set before any web
// process starts, which inherits it, and before other threads run (setenv).
void choose_web_painting() {
  if (g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") || has_render_node()) return;
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace

void init_linux_process() {
  XInitThreads();
  // Every window is an X11 window (their ids, shapes and stacking are X11's), also in a Wayland session,
  // where GTK would otherwise choose Wayland.
  gdk_set_allowed_backends("x11");
  choose_web_painting();
}

void set_program_names(const std::string& program_name, const std::string& application_name) {
  g_set_prgname(program_name.c_str());
  g_set_application_name(application_name.c_str());
}

std::filesystem::path user_cache_dir() { return std::filesystem::path(g_get_user_cache_dir()); }

void on_termination_signals(std::function<void()> quit) {
  // Lives as long as the process: the handlers may fire at any time.
  auto* held = new std::function<void()>(std::move(quit));
  g_unix_signal_add(SIGTERM, run_quit, held);
  g_unix_signal_add(SIGINT, run_quit, held);
}

}  // namespace morvane
