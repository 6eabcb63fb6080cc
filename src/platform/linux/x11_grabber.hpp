#pragma once
// Rectangles of the root window as RGBA: MIT-SHM into a segment kept between grabs, plain GetImage in
// bands when shared memory is not available (a remote display, a server without the extension).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/linux/x11_connection.hpp"
#include "platform/screen.hpp"

namespace morvane::x11 {

class Grabber {
 public:
  explicit Grabber(Connection& conn);
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // Throws std::runtime_error with the cause; the rectangle must lie on the root window.
  void grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out);
  // The same left where it lies: in the shared memory when the display's pixels are 8-bit R, G, B (or B,
  // G, R) and a spare byte in memory order, else converted to RGBA in memory of the grabber's own. Valid
  // until the next grab or prepare.
  ScreenPixels grab_pixels(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

  // The shared memory for grabs of up to width × height, attached, written once by us and once by the
  // server: fresh memory takes a page fault per page at its first touch on either side, which made a
  // recording's first 1080p grab take about 100 ms.
  void prepare(std::uint32_t width, std::uint32_t height);

  bool using_shared_memory() const { return shm_usable_; }
  // Tests and benchmarks: never try shared memory.
  void disable_shared_memory();

 private:
  // Checks the rectangle and the format; throws with the cause.
  void check_request(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
  // The shared-memory request alone: false when shared memory failed (the caller falls back).
  bool request_shm(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);
  bool grab_shm(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out);
  void grab_plain(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out);
  bool ensure_segment(std::size_t bytes);
  void release_segment();

  Connection& conn_;
  bool shm_usable_ = false;
  std::uint32_t seg_ = 0;  // xcb_shm_seg_t; 0 when none is attached
  int shmid_ = -1;
  std::uint8_t* shm_addr_ = nullptr;
  std::size_t shm_size_ = 0;
  RgbaImage converted_;  // grab_pixels' pixels when they cannot be read where they lie
};

// A grabber with a connection of its own, for one thread.
class OwnGrabber : public ScreenGrabber {
 public:
  explicit OwnGrabber(const char* display);
  void grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) override;
  ScreenPixels grab_pixels(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override;
  void prepare(std::uint32_t width, std::uint32_t height) override;
  std::optional<WindowCorner> window_corner(std::uint64_t window_id) override;
  bool monitor_unchanged(const MonitorDesc& monitor) override;
  std::optional<std::vector<MonitorDesc>> changed_layout() override;

 private:
  // Reads the layout again when RandR announced a change (the first call reads it); false where the display
  // failed.
  bool refresh_layout();
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<Grabber> grabber_;
  // The layout as last read, read again after RandR's events; none read yet, or unknown without RandR.
  enum class Layout { kUnread, kKnown, kUnknown } layout_ = Layout::kUnread;
  std::vector<MonitorDesc> monitors_;
  bool layout_news_ = false;  // read again since changed_layout last answered
};

}  // namespace morvane::x11
