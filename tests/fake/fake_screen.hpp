#pragma once
// A screen in memory: monitors, windows and pixels that a test sets, and failures on demand.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "fake_cursor.hpp"
#include "platform/screen.hpp"

namespace morvane::fake {

class FakeScreen : public Screen {
 public:
  std::vector<MonitorDesc> monitors() override;
  std::optional<MonitorDesc> primary_monitor() override;
  std::optional<MonitorDesc> monitor_at(std::int32_t x, std::int32_t y) override;
  std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position() override;
  RgbaImage capture_monitor(std::uint32_t monitor_id) override;
  std::vector<WindowDesc> capturable_windows() override;
  bool window_corners_rounded() override;
  // Grabs from the monitors' pixels by virtual-desktop position.
  std::unique_ptr<ScreenGrabber> open_grabber() override;
  // Sources that read `pointer`.
  std::unique_ptr<CursorSource> open_cursor_source() override;

  // Test side.
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  std::mutex mutex;
  bool corners_rounded = false;
  bool fail_monitors = false;
  bool no_cursor = false;
  std::vector<MonitorDesc> monitor_list{{1, 0, 0, 1920, 1080, 1.0f, true}};
  std::vector<WindowDesc> window_list;
  std::pair<std::int32_t, std::int32_t> cursor{100, 100};
  // Pixels per monitor id; a monitor without an entry is a solid grey image of its size.
  std::map<std::uint32_t, RgbaImage> pixels;
  bool fail_capture = false;
  int captures = 0;
  // Where the grabbers' window_corner finds each window: the corner of its window_list entry, unless
  // it is listed here as minimised; an id in neither is a closed window.
  std::vector<std::uint64_t> minimized_windows;
};

}  // namespace morvane::fake
