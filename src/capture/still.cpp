#include "capture/still.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "app/capture_failure.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/log.hpp"
#include "capture/save.hpp"
#include "capture/session.hpp"

namespace morvane {

namespace {
constexpr std::uint32_t kDefaultRadius = 8;
constexpr std::uint32_t kFillSlack = 4;

// The session is out of its slot, so no new reply can share the pixels; one still being read keeps its own.
RgbaImage shot_image(MonitorShot&& shot) {
  const std::uint32_t w = shot.monitor.width, h = shot.monitor.height;
  if (!shot.rgba) return RgbaImage{w, h, {}};
  if (shot.rgba.use_count() == 1) return RgbaImage{w, h, std::move(*shot.rgba)};
  return RgbaImage{w, h, *shot.rgba};
}
}  // namespace

std::uint32_t corner_radius(float scale_factor) {
  const float r = std::round(scale_factor * 8.0f);
  if (!(r >= 1.0f)) return 1;  // also NaN
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

bool fills_monitor(const DeviceRect& rect, std::uint32_t monitor_width, std::uint32_t monitor_height) {
  // In 64 bits: a width near the top of the range must not wrap to a small number.
  return std::uint64_t{rect.width} + kFillSlack >= monitor_width && std::uint64_t{rect.height} + kFillSlack >= monitor_height;
}

void apply_rounded_corners(RgbaImage& image, std::uint32_t radius) {
  const std::uint32_t w = image.width, h = image.height;
  const std::uint32_t r = std::min({radius, w / 2, h / 2});
  if (r == 0) return;
  const float rf = static_cast<float>(r);
  for (std::uint32_t j = 0; j < r; ++j) {
    for (std::uint32_t i = 0; i < r; ++i) {
      const float dx = rf - 0.5f - static_cast<float>(i), dy = rf - 0.5f - static_cast<float>(j);
      const float d = std::sqrt(dx * dx + dy * dy);
      const float c = std::clamp(rf - d + 0.5f, 0.0f, 1.0f);
      if (c >= 1.0f) continue;
      for (std::uint32_t x : {i, w - 1 - i})
        for (std::uint32_t y : {j, h - 1 - j}) {
          std::uint8_t& a = image.pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3];
          a = static_cast<std::uint8_t>(std::clamp(static_cast<float>(a) * c, 0.0f, 255.0f));
        }
    }
  }
}

std::optional<std::size_t> fullscreen_shot_index(const std::vector<MonitorShot>& shots,
                                                 const std::optional<std::pair<std::int32_t, std::int32_t>>& cursor) {
  if (shots.empty()) return std::nullopt;
  if (cursor) {
    const std::int64_t cx = cursor->first, cy = cursor->second;
    for (std::size_t i = 0; i < shots.size(); ++i) {
      const MonitorDesc& s = shots[i].monitor;
      if (cx >= s.x && cx < std::int64_t{s.x} + s.width && cy >= s.y && cy < std::int64_t{s.y} + s.height) return i;
    }
  }
  for (std::size_t i = 0; i < shots.size(); ++i)
    if (shots[i].monitor.is_primary) return i;
  return 0;
}

CaptureRecord complete_area_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect) {
  // Taken before the crop: a failing crop leaves no session behind.
  CaptureSession session = take_capture_session(app);
  const bool window_mode = session.mode == CaptureMode::kWindow;
  std::uint32_t radius = kDefaultRadius;
  bool fills = true;
  if (const MonitorShot* shot = find_monitor_shot(session, monitor_id)) {
    radius = corner_radius(shot->monitor.scale_factor);
    fills = fills_monitor(rect, shot->monitor.width, shot->monitor.height);
  }
  RgbaImage image = crop_from_session(session, monitor_id, rect);
  session = CaptureSession{};  // the other monitors' pixels are not needed any more
  hide_capture_overlays(app);
  const CaptureKind kind = window_mode ? CaptureKind::kWindow : CaptureKind::kArea;
  CaptureRecord record;
  try {
    // One read of the settings for the corner rule and the save alike.
    const SaveSettings save_settings = settings_for_save(app);
    if (window_mode && !fills && app.platform().screen && app.platform().screen->window_corners_rounded() &&
        save_settings.default_format == ImageFormat::kPng)
      apply_rounded_corners(image, radius);
    record = save_capture_image(app, image, kind, save_settings);
  } catch (const std::exception& e) {
    // The overlay page that asked is off the screen now: its reply reaches no one.
    report_capture_failure(app, failure_message(window_mode ? "window capture" : "area capture", e.what()));
    throw;
  }
  if (!window_mode) {
    if (auto slot = app.state().last_region.lock_unless_poisoned()) **slot = LastRegion{rect, monitor_id};
  }
  return record;
}

CaptureRecord capture_fullscreen(App& app) {
  close_transient_windows(app);
  CaptureSession session = capture_all_monitors(app);
  std::optional<std::pair<std::int32_t, std::int32_t>> cursor;
  try {
    if (app.platform().screen) cursor = app.platform().screen->cursor_position();
  } catch (const std::exception&) {
    // Without the pointer's position the primary monitor is taken.
  }
  const auto index = fullscreen_shot_index(session.monitors, cursor);
  if (!index) throw CommandError("no monitor found");
  MonitorShot& shot = session.monitors[*index];
  const MonitorDesc m = shot.monitor;
  const CaptureRecord record = save_capture_image(app, shot_image(std::move(shot)), CaptureKind::kFullscreen);
  show_capture_flash(app, m.x, m.y, m.width, m.height, m.scale_factor);
  return record;
}

void capture_last_area(App& app) {
  std::optional<LastRegion> region;
  {
    auto slot = app.state().last_region.lock();
    region = *slot;
  }
  if (!region) {
    begin_capture_session(app, CaptureMode::kArea);
    return;
  }
  close_transient_windows(app);
  const CaptureSession session = capture_all_monitors(app);
  const MonitorShot* shot = find_monitor_shot(session, region->monitor_id);
  if (shot && region->rect.x < std::int64_t{shot->monitor.width} && region->rect.y < std::int64_t{shot->monitor.height}) {
    save_capture_image(app, crop_from_session(session, region->monitor_id, region->rect), CaptureKind::kArea);
    return;
  }
  // The monitor is gone or the area starts outside it now: let the user select again.
  begin_capture_session(app, CaptureMode::kArea);
}

void capture_window_from_tray(App& app) {
  try {
    begin_capture_session(app, CaptureMode::kWindow);
  } catch (const std::exception& e) {
    log_format("capture", "window capture failed: %s", e.what());
    report_capture_failure(app, failure_message("window capture", e.what()));
  }
}

}  // namespace morvane
