// Times what a user sees after pressing Enter on a recording's selection: the key goes in through XTest,
// and the X server's framebuffer (Xvfb -fbdir: the screen kept in a shared XWD file, read without a request,
// so a busy server delays no poll) is read until the recorder toolbar's Stop shows: enough of the theme's
// danger red (#FF3B30) in the rectangle where the button is drawn. The border's red along the region's top
// edge is timed the same way.
// Usage: recorder_probe --fb <xwd file> --stop WxH+X+Y [--border WxH+X+Y] [--key NAME] [--timeout-ms N]
//   prints: <ms from the key to Stop drawn, -1 on timeout> <ms from the key to the border drawn, or -1>
//           <the key's send time on CLOCK_MONOTONIC, ms: the clock of MORVANE_TRACE and x_wait_probe>
// Exit status 3: Stop did not show in time (the line is printed all the same).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "x_frames.hpp"

namespace {

using namespace x_frames;

bool danger_red(std::uint32_t p) {
  const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
            b = static_cast<int>(p & 0xff);
  return r > 215 && g < 100 && b < 100;
}

int red_pixels(const Framebuffer& fb, const Box& box) {
  int n = 0;
  for (int y = box.y; y < box.y + box.height && y < fb.height; ++y)
    for (int x = box.x; x < box.x + box.width && x < fb.width; ++x) n += danger_red(fb.at(x, y)) ? 1 : 0;
  return n;
}

int usage() {
  std::fprintf(stderr,
               "usage: recorder_probe --fb <xwd file> --stop WxH+X+Y [--border WxH+X+Y] [--key NAME] [--timeout-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fb_path = nullptr;
  const char* key_name = "Return";
  Box stop_box, border_box;
  bool has_stop = false, has_border = false;
  int timeout_ms = 30000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--fb") fb_path = argv[i + 1];
    else if (arg == "--stop") has_stop = parse_box(argv[i + 1], stop_box);
    else if (arg == "--border") has_border = parse_box(argv[i + 1], border_box);
    else if (arg == "--key") key_name = argv[i + 1];
    else if (arg == "--timeout-ms") timeout_ms = std::atoi(argv[i + 1]);
    else return usage();
  }
  if (!fb_path || !has_stop || argc % 2 == 0) return usage();
  Framebuffer fb;
  Display* d = x_frames::open_screen("recorder_probe", fb_path, fb);
  if (!d) return 1;
  const KeySym sym = XStringToKeysym(key_name);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (code == 0) {
    std::fprintf(stderr, "recorder_probe: no key %s\n", key_name);
    return 2;
  }
  // Stop's button is about 60 x 25 px of red; the pulsing dot (10 px round) and antialiased edges are
  // below this. The border: most of its strip.
  const int stop_needs = 300;
  const int border_needs = has_border ? border_box.width * border_box.height * 3 / 4 : 0;

  timespec mono{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const auto start = Clock::now();
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  const double key_mono_ms = static_cast<double>(mono.tv_sec) * 1e3 + static_cast<double>(mono.tv_nsec) / 1e6;

  double stop_ms = -1, border_ms = -1;
  while (ms_since(start) < timeout_ms) {
    if (has_border && border_ms < 0 && red_pixels(fb, border_box) >= border_needs) border_ms = ms_since(start);
    if (red_pixels(fb, stop_box) >= stop_needs) {
      stop_ms = ms_since(start);
      if (!has_border || border_ms >= 0) break;
    }
    if (stop_ms >= 0 && has_border && border_ms < 0 && ms_since(start) > stop_ms + 5000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("%.1f %.1f %.1f\n", stop_ms, border_ms, key_mono_ms);
  XCloseDisplay(d);
  return stop_ms < 0 ? 3 : 0;
}
