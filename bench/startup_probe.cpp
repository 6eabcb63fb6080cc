// Starts a program and measures the time until one of its top-level windows is mapped (viewable), in
// milliseconds, then ends it with SIGTERM. Needs a window manager that keeps _NET_CLIENT_LIST.
// Usage: startup_probe <timeout-ms> <program> [args...]   prints: <ms> <exit code after SIGTERM>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// posix_spawnp passes this environment to the child, so the program inherits the probe's DISPLAY
// and everything else.
extern char** environ;

namespace {

// Reads up to 4096 entries of the root window's _NET_CLIENT_LIST; if the property is missing or
// not 32-bit, the result is empty. Xlib returns 32-bit items as an array of unsigned long, hence
// the cast.
std::vector<Window> client_list(Display* d, Atom list_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), list_atom, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success && data && format == 32) {
    auto* windows = reinterpret_cast<unsigned long*>(data);
    out.assign(windows, windows + count);
  }
  if (data) XFree(data);
  return out;
}

// Returns -1 when the window has no _NET_WM_PID, so windows that do not set it never match the
// spawned pid.
long window_pid(Display* d, Window w, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// Only windows whose own map state is IsViewable count; a mapped window under an unmapped parent
// does not.
bool has_viewable_window(Display* d, pid_t pid, Atom list_atom, Atom pid_atom) {
  for (Window w : client_list(d, list_atom)) {
    if (window_pid(d, w, pid_atom) != pid) continue;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_probe <timeout-ms> <program> [args...]\n");
    return 2;
  }
  const int timeout_ms = std::atoi(argv[1]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows may vanish between calls
  const Atom list_atom = XInternAtom(d, "_NET_CLIENT_LIST", False);
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);

  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  // The clock starts before the spawn, so the figure includes process creation. argv + 2 becomes
  // the child's argv, so the program name is its argv[0].
  if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::fprintf(stderr, "startup_probe: cannot start %s\n", argv[2]);
    return 2;
  }
  double elapsed_ms = -1;
  while (true) {
    const double now_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The window check comes before the timeout test, so a window found on the last poll still
    // counts.
    if (has_viewable_window(d, pid, list_atom, pid_atom)) {
      elapsed_ms = now_ms;
      break;
    }
    if (now_ms > timeout_ms || waitpid(pid, nullptr, WNOHANG) == pid) break;
    // Polling every 0.5 ms sets the timing resolution at about that plus one round of X requests.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  XCloseDisplay(d);
  if (elapsed_ms < 0) {
    std::fprintf(stderr, "startup_probe: %s showed no window\n", argv[2]);
    return 1;
  }
  // A child ended by a signal reports 128 plus the signal number, e.g. 143 for SIGTERM (15).
  std::printf("%.1f %d\n", elapsed_ms, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
