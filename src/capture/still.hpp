#pragma once
// Still captures: a selection on the overlays, the monitor under the pointer, the last area again, and the
// start of a window selection; with the rounded corners of window captures.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/capture_types.hpp"
#include "base/image.hpp"

namespace morvane {

class App;

CaptureRecord complete_area_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect);
CaptureRecord capture_fullscreen(App& app);
// Saves the remembered area again without overlays, or opens them (mode "area") when there is none or it
// no longer fits its monitor.
void capture_last_area(App& app);
// Opens the overlays in mode "window"; a failure is logged, not returned.
void capture_window_from_tray(App& app);

// max(round(scale × 8), 1) in single precision, saturating.
std::uint32_t corner_radius(float scale_factor);
// A selection this close to the whole monitor (4 pixels either way) is a maximised window: no corners.
bool fills_monitor(const DeviceRect& rect, std::uint32_t monitor_width, std::uint32_t monitor_height);
// Makes the pixels outside a quarter circle of the radius at each corner transparent, those on its edge
// partly so (alpha scaled by coverage; colour untouched).
void apply_rounded_corners(RgbaImage& image, std::uint32_t radius);
// The shot to save for a full-screen capture: the first containing the pointer, else the first primary,
// else the first; nullopt when there are none.
std::optional<std::size_t> fullscreen_shot_index(const std::vector<MonitorShot>& shots,
                                                 const std::optional<std::pair<std::int32_t, std::int32_t>>& cursor);

}  // namespace morvane
