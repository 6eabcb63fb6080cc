// A clock for recordings to film: a window at a fixed place showing a row of black and white blocks, the
// Gray code of a counter that goes up 60 times a second (one block changes per step, so a frame grabbed
// mid-draw is off by one step at most). A frame's counter says when it was grabbed.
// Usage: clock_window X Y BLOCK BITS
//   the window sits at (X, Y) (override-redirect: no frame, no placement by the window manager); BITS
//   blocks of BLOCK × BLOCK pixels, the most significant bit on the left.
// Prints "clock t0_ns=<CLOCK_MONOTONIC of count 0> rate=60" once the first count is drawn, then draws
// until killed.
#include <time.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::int64_t kRate = 60;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(std::int64_t t) {
  timespec ts{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: clock_window X Y BLOCK BITS\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int block = std::atoi(argv[3]);
  const int bits = std::atoi(argv[4]);
  if (block < 2 || bits < 1 || bits > 30) {
    std::fprintf(stderr, "clock_window: bad block size or bit count\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    std::fprintf(stderr, "clock_window: no display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(block * bits),
                    static_cast<std::uint16_t>(block), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  const char title[] = "Bench Clock";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
  xcb_map_window(c, w);
  xcb_gcontext_t gc[2];
  for (int i = 0; i < 2; ++i) {
    gc[i] = xcb_generate_id(c);
    const std::uint32_t colour = i ? screen->white_pixel : screen->black_pixel;
    xcb_create_gc(c, gc[i], w, XCB_GC_FOREGROUND, &colour);
  }
  // Mapped and answered before the clock starts.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  const std::int64_t step_ns = 1'000'000'000 / kRate;
  const std::int64_t t0 = now_ns();
  std::vector<xcb_rectangle_t> rects[2];
  for (std::int64_t count = 0;; ++count) {
    const std::uint64_t gray = static_cast<std::uint64_t>(count) ^ (static_cast<std::uint64_t>(count) >> 1);
    rects[0].clear();
    rects[1].clear();
    for (int b = 0; b < bits; ++b) {
      const bool on = (gray >> (bits - 1 - b)) & 1;
      rects[on].push_back({static_cast<std::int16_t>(b * block), 0, static_cast<std::uint16_t>(block),
                           static_cast<std::uint16_t>(block)});
    }
    for (int i = 0; i < 2; ++i)
      if (!rects[i].empty())
        xcb_poly_fill_rectangle(c, w, gc[i], static_cast<std::uint32_t>(rects[i].size()), rects[i].data());
    xcb_flush(c);
    if (xcb_connection_has_error(c)) return 1;
    if (count == 0) {
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      std::printf("clock t0_ns=%lld rate=%lld\n", static_cast<long long>(t0), static_cast<long long>(kRate));
      std::fflush(stdout);
    }
    // A step missed while the machine was busy is skipped, not drawn late: the blocks always show now.
    const std::int64_t next = t0 + (count + 1) * step_ns;
    const std::int64_t now = now_ns();
    if (now > next) {
      count = (now - t0) / step_ns - 1;  // the loop's ++ brings it to the current step
      continue;
    }
    sleep_until_ns(next);
  }
}
