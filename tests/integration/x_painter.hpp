#pragma once
// A test client in a process of its own (so its windows are not "ours"): maps windows with known pixels,
// titles, types and states, and keeps them until it is destroyed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane::test {

struct PaintSpec {
  std::string net_name;     // _NET_WM_NAME in UTF-8; empty: not set
  std::string latin1_name;  // WM_NAME as STRING; empty: not set
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 100;
  std::uint16_t height = 100;
  std::string type;  // e.g. "_NET_WM_WINDOW_TYPE_UTILITY"; empty: not set
  bool override_redirect = false;
  bool iconic = false;
  std::int64_t desktop = -1;  // _NET_WM_DESKTOP before mapping; -1: not set
  bool pattern = false;       // pattern_pixel content; else a solid `color`
  std::uint32_t color = 0x336699;
};

// 0x00RRGGBB of the test pattern at a position inside the window.
inline std::uint32_t pattern_pixel(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t r = (x * 3 + y) & 0xFF, g = (x ^ (y * 5)) & 0xFF, b = (x * y + 17) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

class Painter {
 public:
  Painter(const std::string& display, const std::vector<PaintSpec>& specs) {
    int ids[2], cmd[2];
    // Close-on-exec on both ends, and the child closes everything else it inherited: a second painter's child
    // must not hold the first painter's command pipe open, or the first child never sees end of file.
    if (pipe2(ids, O_CLOEXEC) != 0 || pipe2(cmd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      for (int fd = 3; fd < 4096; ++fd)
        if (fd != ids[1] && fd != cmd[0]) close(fd);
      run_child(display, specs, ids[1], cmd[0]);
      _exit(0);
    }
    close(ids[1]);
    close(cmd[0]);
    command_fd_ = cmd[1];
    std::string line;
    char c = 0;
    while (read(ids[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(ids[0]);
    std::istringstream in(line);
    std::uint32_t id = 0;
    while (in >> id) windows.push_back(id);
    if (windows.size() != specs.size()) throw std::runtime_error("painter failed: " + line);
  }
  ~Painter() {
    close(command_fd_);
    waitpid(pid_, nullptr, 0);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  pid_t pid() const { return pid_; }
  std::vector<std::uint32_t> windows;

 private:
  static xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }

  static void run_child(const std::string& display, const std::vector<PaintSpec>& specs, int ids_fd, int cmd_fd) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      (void)!write(ids_fd, "connect\n", 8);
      return;
    }
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    std::string out;
    for (const PaintSpec& spec : specs) {
      // The pixels live in a background pixmap, so the server repaints them on every exposure.
      const xcb_pixmap_t pixmap = xcb_generate_id(c);
      xcb_create_pixmap(c, s->root_depth, pixmap, s->root, spec.width, spec.height);
      const xcb_gcontext_t gc = xcb_generate_id(c);
      xcb_create_gc(c, gc, pixmap, 0, nullptr);
      std::vector<std::uint32_t> row(spec.width);
      for (std::uint16_t y = 0; y < spec.height; ++y) {
        for (std::uint16_t x = 0; x < spec.width; ++x) row[x] = spec.pattern ? pattern_pixel(x, y) : spec.color;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, spec.width, 1, 0, static_cast<std::int16_t>(y), 0,
                      s->root_depth, static_cast<std::uint32_t>(row.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(row.data()));
      }
      const xcb_window_t w = xcb_generate_id(c);
      const std::uint32_t values[] = {pixmap, spec.override_redirect ? 1u : 0u};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, spec.x, spec.y, spec.width, spec.height, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT,
                        values);
      auto set = [&](const std::string& prop, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                     const void* data) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, prop), type, format, count, data);
      };
      set("_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
      set("WM_CLASS", XCB_ATOM_STRING, 8, 10, "painter\0Painter");
      if (!spec.net_name.empty())
        set("_NET_WM_NAME", atom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(spec.net_name.size()),
            spec.net_name.data());
      if (!spec.latin1_name.empty())
        set("WM_NAME", XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(spec.latin1_name.size()),
            spec.latin1_name.data());
      if (!spec.type.empty()) {
        const xcb_atom_t type = atom(c, spec.type);
        set("_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32, 1, &type);
      }
      if (spec.desktop >= 0) {
        const std::uint32_t desk = static_cast<std::uint32_t>(spec.desktop);
        set("_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, 32, 1, &desk);
      }
      // WM_HINTS: flags StateHint, initial state Iconic or Normal; WM_NORMAL_HINTS: the position is the user's.
      const std::uint32_t hints[9] = {2, 0, spec.iconic ? 3u : 1u, 0, 0, 0, 0, 0, 0};
      set("WM_HINTS", atom(c, "WM_HINTS"), 32, 9, hints);
      const std::uint32_t size_hints[18] = {1 | 4, 0, 0, 0, 0};  // USPosition | PPosition
      set("WM_NORMAL_HINTS", atom(c, "WM_SIZE_HINTS"), 32, 18, size_hints);
      xcb_map_window(c, w);
      out += std::to_string(w) + " ";
    }
    xcb_aux_sync_like(c);
    out += "\n";
    (void)!write(ids_fd, out.data(), out.size());
    close(ids_fd);
    char buf = 0;
    while (read(cmd_fd, &buf, 1) > 0) {
    }
    xcb_disconnect(c);
  }

  static void xcb_aux_sync_like(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  pid_t pid_ = -1;
  int command_fd_ = -1;
};

// A client in a process of its own that keeps drawing until it is destroyed. `draw` runs in the child on
// its own connection: it maps its window, calls drawn_once() once the server has it, then loops until its
// connection fails.
class LivePainter {
 public:
  using Draw = void (*)(const std::string& display, int ready_fd);

  LivePainter(const std::string& display, Draw draw) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ready[0]);
      draw(display, ready[1]);
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool started = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!started) throw std::runtime_error("painter did not start");
  }
  ~LivePainter() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  LivePainter(const LivePainter&) = delete;
  LivePainter& operator=(const LivePainter&) = delete;

  // In the child: a round trip, so the window is mapped and drawn when the parent goes on.
  static void drawn_once(xcb_connection_t* c, int ready_fd) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    (void)!write(ready_fd, "r", 1);
    close(ready_fd);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace morvane::test
