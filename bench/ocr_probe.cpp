// Times text recognition as a user sees it: the mouse button that ends the drag over the text is released
// through XTest, then the OCR window (found by its name among the X server's windows) is watched in the
// framebuffer (Xvfb -fbdir, read without a request) until its text box shows text: enough pixels of the
// box's lower part far from the colour the box first showed empty.
// Usage: ocr_probe --fb <xwd file> --name <window name> [--timeout-ms N]
//   prints: <ms from the release to the text shown, -1 on timeout> <client x> <client y> <width> <height>
// Exit status 3: no text in time (the line is printed all the same).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "x_frames.hpp"

namespace {

using namespace x_frames;

struct Found {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

std::string window_name(Display* d, Window w, Atom net_name, Atom utf8) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success && data)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

// The viewable window of that name, searched two levels down (the window manager's frames hold clients).
bool find_window(Display* d, Window parent, const std::string& name, Atom net_name, Atom utf8, int depth, Found& out) {
  Window root = 0, up = 0, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return false;
  bool found = false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (window_name(d, kids[i], net_name, utf8) == name) {
      Window child = 0;
      XTranslateCoordinates(d, kids[i], root, 0, 0, &out.x, &out.y, &child);
      out.id = kids[i];
      out.width = a.width;
      out.height = a.height;
      found = out.x >= 0 && out.y >= 0;  // not the copy drawn off the screen
    } else if (depth > 0) {
      found = find_window(d, kids[i], name, net_name, utf8, depth - 1, out);
    }
  }
  if (kids) XFree(kids);
  return found;
}

int distance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
  return d;
}

// A window may go between the tree's listing and the question about it: that is no failure of the probe.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  const char* fb_path = nullptr;
  std::string name;
  int timeout_ms = 60000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--fb") fb_path = argv[i + 1];
    else if (arg == "--name") name = argv[i + 1];
    else if (arg == "--timeout-ms") timeout_ms = std::atoi(argv[i + 1]);
  }
  if (!fb_path || name.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: ocr_probe --fb <xwd file> --name <window name> [--timeout-ms N]\n");
    return 2;
  }
  Framebuffer fb;
  Display* d = x_frames::open_screen("ocr_probe", fb_path, fb);
  if (!d) return 1;
  XSetErrorHandler(ignore_x_errors);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  const auto start = Clock::now();
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);

  Found w;
  double shown_ms = -1;
  bool have_empty = false;
  std::uint32_t empty = 0;
  while (ms_since(start) < timeout_ms) {
    if (w.id == 0) {
      if (!find_window(d, DefaultRootWindow(d), name, net_name, utf8, 2, w)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
    }
    // The lower part of the text box (the page's 16 px padding at the sides, above the footer): it holds
    // text once recognised, and only its background while the crop and the progress show above it.
    const int x0 = w.x + 30, x1 = w.x + w.width - 30, y0 = w.y + w.height * 3 / 5, y1 = w.y + w.height - 70;
    // The empty box's colour: that of the last frame in which the region was one colour (a window just
    // mapped may first show a blank frame of another colour, then the page's empty box).
    std::map<std::uint32_t, int> counts;
    int samples = 0;
    for (int y = y0; y < y1 && y < fb.height; y += 4)
      for (int x = x0; x < x1 && x < fb.width; x += 4) ++counts[fb.at(x, y)], ++samples;
    std::uint32_t mode = 0;
    int best = 0;
    for (const auto& [colour, n] : counts)
      if (n > best) best = n, mode = colour;
    if (samples > 0 && best * 100 >= samples * 97) {
      empty = mode;
      have_empty = true;
    }
    if (!have_empty) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    int ink = 0, area = 0;
    for (int y = y0; y < y1 && y < fb.height; ++y)
      for (int x = x0; x < x1 && x < fb.width; ++x, ++area) ink += distance(fb.at(x, y), empty) > 60 ? 1 : 0;
    // Text is sparse: a box that turned another colour altogether is a page drawn over a blank frame.
    if (ink >= 300 && ink * 10 <= area * 4) {
      shown_ms = ms_since(start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("%.1f %d %d %d %d\n", shown_ms, w.x, w.y, w.width, w.height);
  XCloseDisplay(d);
  return shown_ms < 0 ? 3 : 0;
}
