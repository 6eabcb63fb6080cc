// Times what a user sees after pressing the capture key: the key goes in through XTest, and the screen is
// read back at a few sample points until every one shows the frozen screen under the overlay's 25 % black
// dimming (each channel at three quarters of what was painted). Polls that find most points black count
// as a black frame (a window mapped before its pixels were drawn).
// With --toolbar it then also waits for the overlay page's toolbar (drawn once the page has its bitmap):
// the top padding of the toolbar, 28 px above the bottom edge and centred, is one flat dark grey; and
// from then until the page is ready counts the polls that show a frame the page must never show (Faults:
// the frozen screen without its dimming, or a frame of something else: a black or empty page, an older
// screen).
// With --drag as well it then takes a drag as a user would: the pointer pressed at one point and moved to
// another, and waits until the screen shows the selection the page drew for it (the frozen screen as it
// was inside the rectangle, darkened to 55 % outside it): the page has taken the drag. Escape, then the
// release, end it without a capture.
// With --x-wait <x_wait_probe> it runs that probe (a client asking the X server a trivial question every
// millisecond) from just before the key until the page is ready (the toolbar, or the drag with --drag),
// and reports the longest wait any of its questions had.
// Where it reads the screen: by default through X requests (GetImage per point, about twenty round trips a
// poll with the window tree, each queued behind what other clients sent the server); with --fb <file>
// straight from the X server's framebuffer (Xvfb -fbdir: the screen kept in a shared XWD file), which is
// the screen as a display would scan it out, read without a request, so a busy server delays no poll and
// the probe loads it with nothing. Maps are then taken from the root's MapNotify events.
// Usage: overlay_probe <key> <timeout-ms> [--toolbar [--drag]] [--fb <xwd file>] [--x-wait <x_wait_probe>]
//   prints: <ms from key to frozen screen shown, -1 on timeout> <black polls seen> <ms of the first black
//           poll or -1> <ms from key to the toolbar drawn, or -1> <ms from key to a new top-level window
//           mapped, or -1> <the key's send time on CLOCK_MONOTONIC, ms: the clock of the app's MORVANE_TRACE
//           lines> <polls of something else than the frozen screen after it showed> <ms from key to the drag
//           answered, or -1> <the longest X server wait from the key to the page ready, ms, or -1> <polls of
//           the frozen screen without its dimming after it showed>
// then sends Escape and waits until the painted screen is back (the overlay gone). Exit status 3: the
// frozen screen did not show in time (the line is printed all the same).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "x_frames.hpp"

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

using x_frames::Clock;
using x_frames::ms_since;

// Away from the pointer's crosshair and magnifier (the pointer is parked in the top right corner) and
// from the toolbar at the bottom centre.
std::vector<std::pair<int, int>> sample_points(int width, int height) {
  std::vector<std::pair<int, int>> points;
  for (double fy : {0.2, 0.45, 0.7})
    for (double fx : {0.15, 0.38, 0.62, 0.85}) points.emplace_back(static_cast<int>(fx * width), static_cast<int>(fy * height));
  return points;
}

using x_frames::Framebuffer;
const Framebuffer* framebuffer = nullptr;

unsigned long pixel_at(Display* d, Window root, int x, int y) {
  if (framebuffer) return framebuffer->at(x, y);
  XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p;
}

std::vector<Rgb> read_points(Display* d, Window root, const std::vector<std::pair<int, int>>& points) {
  std::vector<Rgb> out;
  out.reserve(points.size());
  for (auto [x, y] : points) {
    const unsigned long p = pixel_at(d, root, x, y);
    out.push_back({static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)});
  }
  return out;
}

bool near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }
bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return near(a.r, b.r, tolerance) && near(a.g, b.g, tolerance) && near(a.b, b.b, tolerance);
}
Rgb dimmed(const Rgb& c) { return {c.r * 3 / 4, c.g * 3 / 4, c.b * 3 / 4}; }
bool dark(const Rgb& c) { return c.r < 16 && c.g < 16 && c.b < 16; }

// The toolbar's top padding: a 20 x 3 patch of one grey, not black, and neither the screen's grey there
// nor its dimmed grey.
// Answers the patch's mean grey (0..1) and whether it is flat.
std::pair<double, bool> toolbar_patch(Display* d, Window root, int width, int height) {
  const int left = width / 2 - 10, top = height - 28 - 42;
  XImage* image = framebuffer ? nullptr : XGetImage(d, root, left, top, 20, 3, AllPlanes, ZPixmap);
  if (!framebuffer && !image) return {0, false};
  double sum = 0, sum2 = 0;
  const int n = 20 * 3;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) {
      const unsigned long p = image ? XGetPixel(image, x, y) : framebuffer->at(left + x, top + y);
      const double grey = (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / (3 * 255.0);
      sum += grey;
      sum2 += grey * grey;
    }
  if (image) XDestroyImage(image);
  const double mean = sum / n, deviation = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
  return {mean, deviation < 0.05};
}

// The top-level windows (children of the root: window manager frames and unmanaged windows) that are
// viewable.
std::vector<Window> viewable_toplevels(Display* d, Window root) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (!XQueryTree(d, root, &root_return, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

// The x_wait_probe run beside the press: started before the key, stopped (its stdin closed) once the page
// is ready; its report line carries "max_ms=<longest wait>".
struct XWait {
  pid_t pid = -1;
  int to_probe = -1, from_probe = -1;

  bool start(const char* path) {
    char ready[] = "/tmp/morvane-x-wait-ready-XXXXXX";
    const int ready_fd = mkstemp(ready);
    if (ready_fd < 0) return false;
    ::close(ready_fd);
    ::unlink(ready);
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      execl(path, path, "--ready-file", ready, static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_probe = in[1];
    from_probe = out[0];
    if (pid < 0) return false;
    // Its first answer came back: it is asking.
    const auto started = Clock::now();
    while (::access(ready, F_OK) != 0) {
      if (ms_since(started) > 10000 || waitpid(pid, nullptr, WNOHANG) == pid) {
        std::fprintf(stderr, "overlay_probe: %s did not start asking\n", path);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::unlink(ready);
    return true;
  }

  // The longest wait since the start, or -1.
  double stop() {
    if (to_probe < 0) return -1;
    ::close(to_probe);
    to_probe = -1;
    std::string line;
    char buf[512];
    ssize_t n;
    while ((n = ::read(from_probe, buf, sizeof buf)) > 0) line.append(buf, static_cast<std::size_t>(n));
    ::close(from_probe);
    waitpid(pid, nullptr, 0);
    // The whole report, its long waits on the trace's clock, for the case's log.
    std::fprintf(stderr, "overlay_probe: %s", line.c_str());
    const auto at = line.find("max_ms=");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + 7);
  }
};

// The drag's rectangle: sample points of the middle row inside it, the others outside.
struct Drag {
  int x0, y0, x1, y1;
  bool inside(std::pair<int, int> p) const { return p.first > x0 && p.first < x1 && p.second > y0 && p.second < y1; }
};
Drag drag_for(int width, int height) {
  return {static_cast<int>(0.30 * width), static_cast<int>(0.35 * height), static_cast<int>(0.70 * width),
          static_cast<int>(0.55 * height)};
}
// Outside a selection the page darkens with black at 45 %: alpha 115 of 255 over each channel.
Rgb darkened(const Rgb& c) { return {c.r * 140 / 255, c.g * 140 / 255, c.b * 140 / 255}; }

// Polls after the frozen screen showed that are not a frame the page may show: the frozen screen without
// its dimming at some point (outside a drag's selection), or a colour that is neither the dimmed frozen
// screen nor, during the drag, its selection (a black frame, an older screen). A poll may read the
// framebuffer while the server copies a frame into it, so its points may come from two frames; each is
// judged on its own.
struct Faults {
  int undimmed = 0, foreign = 0;
  double first_ms = -1;
  void check(const std::vector<Rgb>& seen, const std::vector<Rgb>& painted, const std::vector<Rgb>& expected,
             const std::vector<std::pair<int, int>>& points, const Drag* drag, double now) {
    bool bare = false, strange = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (near(seen[i], expected[i], 3)) continue;
      // The drag's selection as it grows from the press: everything darkened around a point at first,
      // then the rectangles between the press and the pointer, inside the last one.
      if (drag && (near(seen[i], darkened(painted[i]), 4) || (drag->inside(points[i]) && near(seen[i], painted[i], 4))))
        continue;
      if (near(seen[i], painted[i], 3)) bare = true;
      else strange = true;
    }
    if (!bare && !strange) return;
    if (bare) ++undimmed;
    else ++foreign;
    if (undimmed + foreign > 1) return;
    first_ms = now;
    std::fprintf(stderr, "overlay_probe: at %.1f ms %s:", now,
                 bare ? "the frozen screen without its dimming" : "a frame of something else");
    for (std::size_t j = 0; j < seen.size(); ++j)
      std::fprintf(stderr, " (%d,%d,%d want %d,%d,%d)", seen[j].r, seen[j].g, seen[j].b, expected[j].r, expected[j].g,
                   expected[j].b);
    std::fprintf(stderr, "\n");
  }
};

void tap(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: overlay_probe <key> <timeout-ms>\n");
    return 2;
  }
  const KeySym key = XStringToKeysym(argv[1]);
  const double timeout_ms = std::atof(argv[2]);
  bool toolbar = false, drag = false;
  const char* fb_path = nullptr;
  const char* x_wait_path = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--toolbar") == 0) toolbar = true;
    else if (std::strcmp(argv[i], "--drag") == 0) drag = true;
    else if (std::strcmp(argv[i], "--fb") == 0 && i + 1 < argc) fb_path = argv[++i];
    else if (std::strcmp(argv[i], "--x-wait") == 0 && i + 1 < argc) x_wait_path = argv[++i];
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d || key == NoSymbol) {
    std::fprintf(stderr, "overlay_probe: no display or unknown key %s\n", argv[1]);
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  Framebuffer fb;
  if (fb_path) {
    std::string error;
    if (!x_frames::open_framebuffer(fb_path, fb, error) || fb.width != width || fb.height != height) {
      std::fprintf(stderr, "overlay_probe: cannot read the framebuffer: %s\n",
                   error.empty() ? ("not the screen's " + std::to_string(width) + "x" + std::to_string(height)).c_str()
                                 : error.c_str());
      return 2;
    }
    framebuffer = &fb;
    XSelectInput(d, root, SubstructureNotifyMask);
  }
  XTestFakeMotionEvent(d, DefaultScreen(d), width - 1, 0, CurrentTime);
  XSync(d, False);

  const auto points = sample_points(width, height);
  const std::vector<Rgb> painted = read_points(d, root, points);
  std::vector<Rgb> expected;
  std::size_t telling = 0;  // points whose dimmed colour differs from the painted one
  for (const Rgb& c : painted) {
    expected.push_back(dimmed(c));
    if (!dark(c)) ++telling;
  }
  if (telling < points.size() / 2) {
    std::fprintf(stderr, "overlay_probe: the painted screen is too dark to tell the dimming apart\n");
    return 2;
  }

  const double painted_patch = toolbar_patch(d, root, width, height).first, dimmed_patch = painted_patch * 0.75;

  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows may vanish between calls
  std::vector<Window> before = viewable_toplevels(d, root);
  std::sort(before.begin(), before.end());
  double mapped_ms = -1;

  XWait x_wait;
  if (x_wait_path && !x_wait.start(x_wait_path)) return 2;

  const auto start = Clock::now();
  tap(d, key);
  int black_polls = 0;
  double first_black_ms = -1, shown_ms = -1;
  std::vector<Rgb> seen;
  while (ms_since(start) < timeout_ms) {
    if (mapped_ms < 0 && framebuffer) {
      // Events already read or waiting on the socket: no request, no round trip.
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && mapped_ms < 0 && !std::binary_search(before.begin(), before.end(), e.xmap.window))
          mapped_ms = ms_since(start);
      }
    } else if (mapped_ms < 0) {
      for (Window w : viewable_toplevels(d, root))
        if (!std::binary_search(before.begin(), before.end(), w)) {
          mapped_ms = ms_since(start);
          break;
        }
    }
    seen = read_points(d, root, points);
    const double now = ms_since(start);
    std::size_t matching = 0, black = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (near(seen[i], expected[i], 3)) ++matching;
      if (!dark(painted[i]) && dark(seen[i])) ++black;
    }
    if (matching == points.size()) {
      shown_ms = now;
      break;
    }
    if (black * 4 >= telling * 3) {
      if (black_polls++ == 0) first_black_ms = now;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  if (shown_ms < 0) {
    std::fprintf(stderr, "overlay_probe: the frozen screen did not show within %.0f ms; last seen:", timeout_ms);
    for (std::size_t i = 0; i < seen.size(); ++i)
      std::fprintf(stderr, " (%d,%d,%d want %d,%d,%d)", seen[i].r, seen[i].g, seen[i].b, expected[i].r, expected[i].g,
                   expected[i].b);
    std::fprintf(stderr, "\n");
  }
  double toolbar_ms = -1;
  Faults faults;
  while (toolbar && shown_ms >= 0 && ms_since(start) < timeout_ms) {
    const auto [mean, flat] = toolbar_patch(d, root, width, height);
    if (flat && mean > 0.06 && std::abs(mean - dimmed_patch) > 0.03 && std::abs(mean - painted_patch) > 0.03) {
      toolbar_ms = ms_since(start);
      break;
    }
    seen = read_points(d, root, points);
    faults.check(seen, painted, expected, points, nullptr, ms_since(start));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  // The drag: pressed at one corner, moved to the other, until the screen shows the page's selection.
  double drag_ms = -1;
  bool button_down = false;
  if (drag && toolbar_ms >= 0) {
    const Drag r = drag_for(width, height);
    XTestFakeMotionEvent(d, DefaultScreen(d), r.x0, r.y0, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeMotionEvent(d, DefaultScreen(d), (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, CurrentTime);
    XTestFakeMotionEvent(d, DefaultScreen(d), r.x1, r.y1, CurrentTime);
    XFlush(d);
    button_down = true;
    while (ms_since(start) < timeout_ms) {
      seen = read_points(d, root, points);
      faults.check(seen, painted, expected, points, &r, ms_since(start));
      bool all = true;
      for (std::size_t i = 0; i < points.size() && all; ++i)
        all = near(seen[i], r.inside(points[i]) ? painted[i] : darkened(painted[i]), 4);
      if (all) {
        drag_ms = ms_since(start);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (drag_ms < 0) {
      std::fprintf(stderr, "overlay_probe: the drag was not answered within %.0f ms; last seen:", timeout_ms);
      for (std::size_t i = 0; i < seen.size(); ++i) {
        const Rgb want = r.inside(points[i]) ? painted[i] : darkened(painted[i]);
        std::fprintf(stderr, " (%d,%d,%d want %d,%d,%d)", seen[i].r, seen[i].g, seen[i].b, want.r, want.g, want.b);
      }
      std::fprintf(stderr, "\n");
    }
  }
  const double x_wait_ms = x_wait.stop();

  // steady_clock is CLOCK_MONOTONIC here.
  const double key_at_ms = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
  std::printf("%.1f %d %.1f %.1f %.1f %.3f %d %.1f %.1f %d\n", shown_ms, black_polls, first_black_ms, toolbar_ms,
              mapped_ms, key_at_ms, faults.foreign, drag_ms, x_wait_ms, faults.undimmed);
  std::fflush(stdout);

  // Escape, until the painted screen is back: the next run starts from the desktop again.
  const auto closing = Clock::now();
  auto last_escape = closing;
  tap(d, XK_Escape);
  if (button_down) {
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XTestFakeMotionEvent(d, DefaultScreen(d), width - 1, 0, CurrentTime);
    XFlush(d);
  }
  while (true) {
    seen = read_points(d, root, points);
    std::size_t back = 0;
    for (std::size_t i = 0; i < points.size(); ++i) back += near(seen[i], painted[i], 1);
    if (back == points.size()) break;
    if (ms_since(closing) > timeout_ms) {
      std::fprintf(stderr, "overlay_probe: the overlay did not close on Escape\n");
      return 1;
    }
    if (ms_since(last_escape) > 2000) {  // a key sent before the overlay had the focus
      last_escape = Clock::now();
      tap(d, XK_Escape);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(d);
  return shown_ms < 0 || (drag && drag_ms < 0) ? 3 : 0;
}
