/*
 * Answers screen queries from the fields a test sets on FakeScreen, each under its mutex, and
 * serves grabbers that cut rectangles out of whole-monitor captures. A grab first reads the
 * monitor list and then calls capture_monitor, so fail_monitors and fail_capture both reach
 * grabbers and every grab adds to captures. Window corners come from window_list unless the id is
 * in minimized_windows.
 */
#include "fake_screen.hpp"

#include <algorithm>
#include <stdexcept>

namespace morvane::fake {

std::vector<MonitorDesc> FakeScreen::monitors() {
  std::lock_guard<std::mutex> l(mutex);
  if (fail_monitors) throw std::runtime_error("fake display refused the monitor list");
  return monitor_list;
}
std::optional<MonitorDesc> FakeScreen::primary_monitor() {
  std::lock_guard<std::mutex> l(mutex);
  // With no monitor flagged primary, the first one is used; an empty list gives nullopt.
  for (const auto& m : monitor_list)
    if (m.is_primary) return m;
  if (!monitor_list.empty()) return monitor_list.front();
  return std::nullopt;
}
std::optional<MonitorDesc> FakeScreen::monitor_at(std::int32_t x, std::int32_t y) {
  std::lock_guard<std::mutex> l(mutex);
  // Right and bottom edges are exclusive and summed in 64 bits so large sizes cannot overflow: a
  // 1920x1080 monitor at 0,0 holds x 0..1919, and x 1920 falls outside.
  for (const auto& m : monitor_list)
    if (x >= m.x && y >= m.y && x < m.x + static_cast<std::int64_t>(m.width) && y < m.y + static_cast<std::int64_t>(m.height))
      return m;
  return std::nullopt;
}
std::optional<std::pair<std::int32_t, std::int32_t>> FakeScreen::cursor_position() {
  std::lock_guard<std::mutex> l(mutex);
  if (no_cursor) return std::nullopt;
  return cursor;
}
RgbaImage FakeScreen::capture_monitor(std::uint32_t monitor_id) {
  std::lock_guard<std::mutex> l(mutex);
  ++captures;
  if (fail_capture) throw std::runtime_error("capture failed: fake display error");
  auto it = pixels.find(monitor_id);
  if (it != pixels.end()) return it->second;
  for (const auto& m : monitor_list) {
    if (m.id != monitor_id) continue;
    RgbaImage img;
    img.width = m.width;
    img.height = m.height;
    // Every channel starts at grey 0x80, then the loop sets each fourth byte, the alpha, to opaque
    // 0xFF.
    img.pixels.assign(static_cast<std::size_t>(m.width) * m.height * 4, 0x80);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 0xFF;
    return img;
  }
  throw std::runtime_error("monitor not found");
}
std::vector<WindowDesc> FakeScreen::capturable_windows() {
  std::lock_guard<std::mutex> l(mutex);
  return window_list;
}
bool FakeScreen::window_corners_rounded() {
  std::lock_guard<std::mutex> l(mutex);
  return corners_rounded;
}

namespace {
class FakeGrabber : public ScreenGrabber {
 public:
  explicit FakeGrabber(FakeScreen& screen) : screen_(screen) {}
  void grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) override {
    // monitors() locks and returns a copy, so the grabber holds no lock when capture_monitor takes
    // it again.
    std::vector<MonitorDesc> monitors = screen_.monitors();
    for (const auto& m : monitors) {
      // The rectangle must lie wholly on one monitor; the first listed monitor that contains it is
      // used.
      if (x < m.x || y < m.y || x + static_cast<std::int64_t>(width) > m.x + static_cast<std::int64_t>(m.width) ||
          y + static_cast<std::int64_t>(height) > m.y + static_cast<std::int64_t>(m.height))
        continue;
      const RgbaImage whole = screen_.capture_monitor(m.id);
      out.width = width;
      out.height = height;
      out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
      for (std::uint32_t row = 0; row < height; ++row) {
        // Byte offset of the row's first pixel: grabbing at x=10, y=20 from a 1920-wide monitor at
        // 0,0, row 0 starts at (20*1920+10)*4 = 153640.
        const std::size_t src = ((static_cast<std::size_t>(y - m.y) + row) * m.width + (x - m.x)) * 4;
        std::copy_n(whole.pixels.begin() + src, static_cast<std::size_t>(width) * 4,
                    out.pixels.begin() + static_cast<std::size_t>(row) * width * 4);
      }
      return;
    }
    throw std::runtime_error("rectangle is not on one monitor");
  }

  std::optional<WindowCorner> window_corner(std::uint64_t window_id) override {
    std::lock_guard<std::mutex> l(screen_.mutex);
    // The minimised check comes first, so a window that is both listed and minimised gives
    // nullopt.
    for (std::uint64_t id : screen_.minimized_windows)
      if (id == window_id) return std::nullopt;
    for (const WindowDesc& w : screen_.window_list)
      if (w.id == window_id) return WindowCorner{static_cast<std::int32_t>(w.x), static_cast<std::int32_t>(w.y)};
    return std::nullopt;
  }

 private:
  FakeScreen& screen_;
};
}  // namespace

// The grabber keeps a reference to this screen, so it must not outlive it.
std::unique_ptr<ScreenGrabber> FakeScreen::open_grabber() { return std::make_unique<FakeGrabber>(*this); }

std::unique_ptr<CursorSource> FakeScreen::open_cursor_source() { return std::make_unique<FakeCursorSource>(pointer); }

}  // namespace morvane::fake
