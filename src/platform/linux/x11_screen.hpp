#pragma once
// The screen-capture facility on X11: RandR monitors, MIT-SHM grabs, the EWMH window list and the pointer,
// on a connection of its own (opened on first use, replaced when the server drops it).
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/screen.hpp"

namespace morvane::x11 {

class Connection;
class Grabber;
class LayoutWatch;

class LinuxScreen : public Screen {
 public:
  // `display` empty: $DISPLAY.
  explicit LinuxScreen(std::string display = "");
  ~LinuxScreen() override;

  std::vector<MonitorDesc> monitors() override;
  std::optional<MonitorDesc> primary_monitor() override;
  std::optional<MonitorDesc> monitor_at(std::int32_t x, std::int32_t y) override;
  std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position() override;
  RgbaImage capture_monitor(std::uint32_t monitor_id) override;
  void capture_monitor_into(std::uint32_t monitor_id, RgbaImage& out) override;
  void prepare_monitor_captures() override;
  std::vector<WindowDesc> capturable_windows() override;
  bool window_corners_rounded() override { return false; }
  std::unique_ptr<ScreenGrabber> open_grabber() override;
  std::unique_ptr<CursorSource> open_cursor_source() override;
  void watch_monitors(std::function<void()> changed) override;

  // Tests and benchmarks.
  void disable_shared_memory();
  bool using_shared_memory();

 private:
  Connection& connection_locked();  // throws std::runtime_error when the display cannot be reached
  std::vector<MonitorDesc> monitors_locked();

  std::string display_;
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<Grabber> grabber_;
  bool shm_disabled_ = false;
  std::unique_ptr<LayoutWatch> watch_;
};

}  // namespace morvane::x11
