#include "platform/linux/process_setup.hpp"

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace morvane {

namespace {

gboolean run_quit(gpointer quit) {
  (*static_cast<std::function<void()>*>(quit))();
  return G_SOURCE_CONTINUE;  // not reached: quit ends the process
}

}  // namespace

void init_linux_process() { XInitThreads(); }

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
