#pragma once
// The screen-capture facility and the shell's monitor queries, all in physical (device) pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

struct MonitorDesc {
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale_factor = 1.0f;
  bool is_primary = false;
};

struct WindowDesc {
  std::uint64_t id = 0;
  std::string title;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, row-major, straight alpha
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual std::vector<MonitorDesc> monitors() = 0;  // throws std::runtime_error when the display fails
  virtual std::optional<MonitorDesc> primary_monitor() = 0;
  virtual std::optional<MonitorDesc> monitor_at(std::int32_t x, std::int32_t y) = 0;
  virtual std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position() = 0;
  virtual RgbaImage capture_monitor(std::uint32_t monitor_id) = 0;  // throws std::runtime_error
  virtual std::vector<WindowDesc> capturable_windows() = 0;        // front to back
};

}  // namespace morvane
