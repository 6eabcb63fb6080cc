#pragma once
// The screen-capture facility and the shell's monitor queries, all in physical (device) pixels.
// Implementations are safe to call from any thread; a failure of the display never ends the process.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/image.hpp"
#include "platform/cursor.hpp"

namespace morvane {

struct MonitorDesc {
  std::uint32_t id = 0;  // stable while the display layout is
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
  double x = 0;  // the visible frame in virtual-desktop device pixels
  double y = 0;
  double width = 0;
  double height = 0;
};

// The top-left corner of a window's visible frame, in virtual-desktop device pixels.
struct WindowCorner {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Grabs rectangles of the virtual desktop on a connection of its own, for one thread (a recorder's frame
// loop). Buffers are kept between calls.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // Where the window (its X id) is now; nullopt when it no longer exists, is minimised or hidden, or its
  // frame cannot be read. A grabber that cannot look windows up answers nullopt.
  virtual std::optional<WindowCorner> window_corner(std::uint64_t /*window_id*/) { return std::nullopt; }
  // Fills `out` (re-using its storage) with the rectangle's pixels, alpha 255. Throws std::runtime_error
  // with the cause; parts outside the screen are refused, not padded.
  virtual void grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) = 0;
  // The same into memory the grabber keeps, read where it lies: no copy, no conversion where the display's
  // own pixel order can be used. Valid until the next grab; throws as grab() does. The default grabs into
  // an image of its own.
  virtual ScreenPixels grab_pixels(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    grab(x, y, width, height, own_grab_);
    return {own_grab_.pixels.data(), own_grab_.width, own_grab_.height, std::size_t{own_grab_.width} * 4,
            ChannelOrder::kRgbx};
  }
  // Readies grabs of up to width × height ahead of a recording's clock, so that its first grab is no slower
  // than the rest (on X: the shared memory, attached and touched by both sides). Failures are left for the
  // grabs to report.
  virtual void prepare(std::uint32_t /*width*/, std::uint32_t /*height*/) {}
  // Whether the monitor is still there as it was (its id, at the same place and of the same size): not
  // once it was unplugged, even where a grab of its rectangle still succeeds (the screen kept its size,
  // or another monitor was moved under it). Costs no round trip while the layout stays. A grabber that
  // cannot tell answers true.
  virtual bool monitor_unchanged(const MonitorDesc& /*monitor*/) { return true; }
  // The monitors read again since the last call, after the display announced a change of their layout
  // (monitor_unchanged reads them too); none while it stayed, at no round trip, or where the grabber
  // cannot tell.
  virtual std::optional<std::vector<MonitorDesc>> changed_layout() { return std::nullopt; }

 private:
  RgbaImage own_grab_;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // In enumeration order, exactly one flagged primary. Throws std::runtime_error when the display fails.
  virtual std::vector<MonitorDesc> monitors() = 0;
  virtual std::optional<MonitorDesc> primary_monitor() = 0;
  virtual std::optional<MonitorDesc> monitor_at(std::int32_t x, std::int32_t y) = 0;
  virtual std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position() = 0;
  // The whole monitor as RGBA with alpha 255; throws std::runtime_error with the cause.
  virtual RgbaImage capture_monitor(std::uint32_t monitor_id) = 0;
  // The same into `out`, re-using the memory its pixels already hold where the facility can.
  virtual void capture_monitor_into(std::uint32_t monitor_id, RgbaImage& out) { out = capture_monitor(monitor_id); }
  // Readies whole-monitor captures ahead of the first, as ScreenGrabber::prepare does for a recording.
  virtual void prepare_monitor_captures() {}
  // Windows the user may pick, front to back: viewable, not minimised, on the current desktop, of other
  // processes, with their frame bounds. Never throws; a failed enumeration gives an empty list.
  virtual std::vector<WindowDesc> capturable_windows() = 0;
  // Whether top-level windows are drawn with rounded corners (window captures then get them cut out).
  virtual bool window_corners_rounded() = 0;
  // A grabber with its own display connection; throws std::runtime_error when it cannot connect.
  virtual std::unique_ptr<ScreenGrabber> open_grabber() = 0;
  // The pointer's shape and position on a display connection of its own, for one thread. Never throws:
  // a source that cannot reach the display answers no state.
  virtual std::unique_ptr<CursorSource> open_cursor_source() = 0;
  // From now on `changed` is called, on a thread of the facility's, after each change of the monitors'
  // layout or of the desktop's scale (one watcher; a second call replaces the first). A facility that
  // cannot watch never calls it.
  virtual void watch_monitors(std::function<void()> /*changed*/) {}
};

}  // namespace morvane
