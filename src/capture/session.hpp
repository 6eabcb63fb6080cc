#pragma once
// Capture sessions: every monitor's pixels and the pickable windows, frozen in one pass before any overlay
// is shown, kept in the state while the overlays let the user choose, then cropped by the completing
// command of the mode.
#include <cstdint>
#include <vector>

#include "app/capture_types.hpp"
#include "base/image.hpp"
#include "base/json.hpp"

namespace morvane {

class App;

// Windows narrower or lower than this are not offered.
inline constexpr double kMinWindowSide = 40;

// Every monitor's shot, mode "area", no windows. Throws CommandError naming the failed step.
CaptureSession capture_all_monitors(App& app);
// The capturable windows, front to back, at least 40 × 40; never fails (empty on a display failure).
std::vector<WindowDesc> list_capture_windows(App& app);
// Closes the quick-access overlay and the flash of an earlier full-screen capture, each followed by a
// pause, so that neither is in the next snapshot.
void close_transient_windows(App& app);
// Closes the quick-access overlay and the flash, snapshots the desktop, stores the session (replacing an
// open one) and shows the overlays. Throws CommandError.
void begin_capture_session(App& app, CaptureMode mode);

// The session, taken out of its slot. Throws "no active capture session" when empty (PoisonedLock when the
// slot is poisoned).
CaptureSession take_capture_session(App& app);

// The rectangle of a crop inside an image of width × height: the selection intersected with the monitor
// (a rectangle inside it is unchanged), never smaller than 1 × 1 unless the image is empty.
struct CropBox {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CropBox&, const CropBox&) = default;
};
CropBox crop_box(std::uint32_t monitor_width, std::uint32_t monitor_height, std::uint32_t image_width,
                 std::uint32_t image_height, const DeviceRect& rect);
// The shot of the monitor, cropped; throws "monitor not found in session".
RgbaImage crop_from_session(const CaptureSession& session, std::uint32_t monitor_id, const DeviceRect& rect);

// The "rect" argument: an object {x, y, width, height} (other keys ignored) or an array of exactly four
// integers in that order. Throws ConversionError with the cause.
DeviceRect read_device_rect(const Json& value);

// JSON forms, keys in their fixed order.
Json monitor_info_json(const MonitorShot& shot);
Json window_info_json(const WindowDesc& window);
Json capture_session_view(const CaptureSession& session);
// A single-precision number as the JSON number of its shortest text (1.1f is 1.1, not 1.100000023841858).
double json_float(float value);

}  // namespace morvane
