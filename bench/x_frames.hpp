#pragma once
// What the X server shows, read by the benches' probes without asking it: Xvfb -fbdir keeps the screen in
// a shared XWD file, mapped here read-only, so a poll is a memory read that a busy server neither delays
// nor is loaded by. Header-only: each probe is one source file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace x_frames {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A rectangle of the screen as the probes take it: "WxH+X+Y".
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

inline bool parse_box(const char* text, Box& box) {
  return std::sscanf(text, "%dx%d+%d+%d", &box.width, &box.height, &box.x, &box.y) == 4 && box.width > 0 &&
         box.height > 0;
}

// The screen of an Xvfb -fbdir file: an XWD header (big-endian 32-bit fields), its colours, then the pixels
// as the server holds them (32 bits per pixel, 0x00RRGGBB in the machine's order).
struct Framebuffer {
  const unsigned char* pixels = nullptr;
  std::size_t stride = 0;
  int width = 0, height = 0;

  std::uint32_t at(int x, int y) const {
    std::uint32_t p;
    std::memcpy(&p, pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, 4);
    return p & 0xffffff;
  }
};

// Maps `path`; false with `error` set when it cannot be read or is not a 32-bit screen. The mapping lives
// as long as the process.
inline bool open_framebuffer(const char* path, Framebuffer& fb, std::string& error) {
  const int fd = ::open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 100) {
    if (fd >= 0) ::close(fd);
    error = std::string(path) + " cannot be read";
    return false;
  }
  void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    error = std::string(path) + " cannot be mapped";
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto field = [&](int i) {
    const unsigned char* b = bytes + i * 4;
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  };
  const std::uint32_t header = field(0), width = field(4), height = field(5), bpp = field(11), stride = field(12),
                      ncolors = field(19);
  const std::size_t offset = header + std::size_t{ncolors} * 12;  // XWDColor: 12 bytes
  if (bpp != 32 || offset + std::size_t{stride} * height > static_cast<std::size_t>(st.st_size)) {
    error = std::string(path) + " is not a 32-bit framebuffer (" + std::to_string(bpp) + " bits per pixel)";
    return false;
  }
  fb = {bytes + offset, stride, static_cast<int>(width), static_cast<int>(height)};
  return true;
}

// A probe's start: its screen file mapped and a connection to the server that shows it. nullptr, after
// "<probe>: <why>" on stderr, when either cannot be had.
inline Display* open_screen(const char* probe, const char* fb_path, Framebuffer& fb) {
  std::string error;
  if (!open_framebuffer(fb_path, fb, error)) {
    std::fprintf(stderr, "%s: %s\n", probe, error.c_str());
    return nullptr;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) std::fprintf(stderr, "%s: no display\n", probe);
  return d;
}

}  // namespace x_frames
