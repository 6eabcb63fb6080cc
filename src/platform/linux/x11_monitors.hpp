#pragma once
// The monitors of the screen as RandR reports them, and the layout's changes as RandR announces them: the
// screen may keep its size when a monitor goes (the left one of two), so a change is told by its events,
// not by the root's geometry.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_scale.hpp"
#include "platform/screen.hpp"

namespace morvane::x11 {

// The monitors, each of scale `scale`; exactly one primary; the whole screen as one monitor without RandR
// 1.5. Throws std::runtime_error when the display fails.
std::vector<MonitorDesc> read_monitors(Connection& conn, float scale);

// Asks the server for RandR's layout events on the connection's root window. False without RandR.
bool select_layout_events(Connection& conn);

// Takes the events waiting on the connection without waiting for more: whether one of them was RandR's.
bool take_layout_events(Connection& conn);

// Whether `monitors` hold `monitor`: its id at the same place, of the same size.
bool same_monitor_in(const std::vector<MonitorDesc>& monitors, const MonitorDesc& monitor);

// A thread on a connection of its own that calls `changed` after each change of the layout or of the
// desktop's scale (a burst of events, as one xrandr or xrdb command sends, is one change).
class LayoutWatch {
 public:
  // Throws std::runtime_error when the display cannot be reached or has no RandR.
  LayoutWatch(const char* display, std::function<void()> changed);
  ~LayoutWatch();
  LayoutWatch(const LayoutWatch&) = delete;
  LayoutWatch& operator=(const LayoutWatch&) = delete;

 private:
  void run();

  // Takes the events waiting without waiting for more: whether one told a change.
  bool take_events();

  std::unique_ptr<Connection> conn_;
  std::unique_ptr<ScaleEvents> scale_events_;
  std::function<void()> changed_;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace morvane::x11
