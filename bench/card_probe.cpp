// Times the quick-access card as a user sees it: from the capture's file written (its final name appearing
// in the folder, seen through inotify) to the card's first pixels in the X server's framebuffer (Xvfb
// -fbdir, read without a request), and watches every frame from the file on for the last capture's card.
// The desktop is one flat colour per capture, so the card's thumbnail is that colour: a frame that shows
// the colour of the capture before (--stale) in the card's box shows a stale card.
// Usage: card_probe --fb <xwd file> --dir <folder> --box WxH+X+Y --background RRGGBB [--stale RRGGBB]
//                   [--key NAME[+NAME...]] [--write] [--timeout-ms N]
//   --key: pressed (and released) through XTest; --write: the probe writes a file into the folder itself
//   (for a peer that shows its window when a file arrives).
//   prints: <ms from the file to the first pixels, -1 on timeout> <ms from the key to the file, or -1>
//           <polls that showed the stale colour>
// Exit status 3: no card in time (the line is printed all the same).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "x_frames.hpp"

namespace {

using namespace x_frames;

bool parse_rgb(const char* text, std::uint32_t& rgb) {
  char* end = nullptr;
  rgb = static_cast<std::uint32_t>(std::strtoul(text, &end, 16));
  return end && *end == '\0' && std::strlen(text) == 6;
}

int distance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
  return d;
}

// Pixels of the box far from the background, and those near the stale colour.
void count(const Framebuffer& fb, const Box& box, std::uint32_t background, const std::uint32_t* stale, int& drawn,
           int& stale_px) {
  drawn = stale_px = 0;
  for (int y = box.y; y < box.y + box.height && y < fb.height; ++y)
    for (int x = box.x; x < box.x + box.width && x < fb.width; ++x) {
      const std::uint32_t p = fb.at(x, y);
      if (distance(p, background) > 40) ++drawn;
      if (stale && distance(p, *stale) < 16) ++stale_px;
    }
}

// A file's final name: the atomic writers' temporaries are hidden (".name.N.part").
bool final_name(const inotify_event* e) { return e->len > 0 && e->name[0] != '.'; }

int usage() {
  std::fprintf(stderr,
               "usage: card_probe --fb <xwd file> --dir <folder> --box WxH+X+Y --background RRGGBB [--stale RRGGBB] "
               "[--key NAME[+NAME...]] [--write] [--timeout-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fb_path = nullptr;
  const char* dir = nullptr;
  std::string keys;
  bool write = false, has_box = false, has_background = false, has_stale = false;
  Box box;
  std::uint32_t background = 0, stale = 0;
  int timeout_ms = 20000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--write") {
      write = true;
      continue;
    }
    if (!value) return usage();
    ++i;
    if (arg == "--fb") fb_path = value;
    else if (arg == "--dir") dir = value;
    else if (arg == "--box") has_box = parse_box(value, box);
    else if (arg == "--background") has_background = parse_rgb(value, background);
    else if (arg == "--stale") has_stale = parse_rgb(value, stale);
    else if (arg == "--key") keys = value;
    else if (arg == "--timeout-ms") timeout_ms = std::atoi(value);
    else return usage();
  }
  if (!fb_path || !dir || !has_box || !has_background || (keys.empty() == !write)) return usage();
  Framebuffer fb;
  Display* d = x_frames::open_screen("card_probe", fb_path, fb);
  if (!d) return 1;
  const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, dir, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    std::fprintf(stderr, "card_probe: cannot watch %s\n", dir);
    return 1;
  }
  std::vector<KeyCode> codes;
  for (std::size_t at = 0; at < keys.size();) {
    std::size_t plus = keys.find('+', at);
    if (plus == std::string::npos) plus = keys.size();
    const std::string name = keys.substr(at, plus - at);
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      std::fprintf(stderr, "card_probe: no key %s\n", name.c_str());
      return 2;
    }
    codes.push_back(code);
    at = plus + 1;
  }

  const auto start = Clock::now();
  if (write) {
    const std::string tmp = std::string(dir) + "/.card-probe.part", final = std::string(dir) + "/card-probe.png";
    std::ofstream(tmp) << "probe";
    std::rename(tmp.c_str(), final.c_str());
  } else {
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XFlush(d);
  }

  // At least this many pixels of the card: a corner's antialiasing is below it.
  const int needs = 50;
  double file_ms = -1, card_ms = -1;
  int stale_polls = 0;
  alignas(inotify_event) char events[4096];
  while (ms_since(start) < timeout_ms) {
    if (file_ms < 0) {
      const ssize_t n = read(in, events, sizeof events);
      for (ssize_t off = 0; n > 0 && off < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + off);
        if (file_ms < 0 && final_name(e)) file_ms = ms_since(start);
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    if (file_ms >= 0) {
      int drawn = 0, stale_px = 0;
      count(fb, box, background, has_stale ? &stale : nullptr, drawn, stale_px);
      if (stale_px >= needs) ++stale_polls;
      if (card_ms < 0 && drawn >= needs) card_ms = ms_since(start);
      // Watched on for half a second after the first pixels: the card's slide-in.
      if (card_ms >= 0 && ms_since(start) > card_ms + 500) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("%.1f %.1f %d\n", card_ms < 0 ? -1.0 : card_ms - file_ms, write ? 0.0 : file_ms, stale_polls);
  XCloseDisplay(d);
  return card_ms < 0 ? 3 : 0;
}
