#pragma once
// The capture types several subsystems share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.hpp"

namespace morvane {

// What a saved capture is. The texts ("area", "window", "fullscreen", "scroll", "gif", "video") appear only
// where a record leaves the process: the pages' JSON and the history's capture type.
enum class CaptureKind { kArea = 1, kWindow, kFullscreen, kScroll, kGif, kVideo };
std::string_view capture_kind_text(CaptureKind kind);

// What a capture session was opened for: its overlays' mode. The texts ("area", "window", "ocr", "gif",
// "video", "scroll") appear only in the session's JSON for the overlay page.
enum class CaptureMode { kArea = 1, kWindow, kOcr, kGif, kVideo, kScroll };
std::string_view capture_mode_text(CaptureMode mode);

// One monitor as the session froze it: the monitor as the screen described it, and its pixels (width ×
// height × 4 bytes, checked when the shot is taken).
struct MonitorShot {
  MonitorDesc monitor;
  // Shared with get_capture_bitmap replies a page may still be reading; never null in a session.
  std::shared_ptr<std::vector<std::uint8_t>> rgba;
};

struct CaptureSession {
  CaptureMode mode = CaptureMode::kArea;
  std::vector<MonitorShot> monitors;
  std::vector<WindowDesc> windows;
};

// The session's shot of the monitor with that id; null when the session has none.
const MonitorShot* find_monitor_shot(const CaptureSession& session, std::uint32_t monitor_id);

struct DeviceRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CaptureRecord {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string created_at;  // RFC 3339, local time with offset
  CaptureKind kind = CaptureKind::kArea;
};

struct LastCapture {
  CaptureRecord record;
  std::string thumb_data_url;
};

struct LastRegion {
  DeviceRect rect;
  std::uint32_t monitor_id = 0;
};

}  // namespace morvane
