/*
 * Maps the two capture enums to their outward texts through fixed tables searched in order, and
 * looks up a monitor's shot in a session by its id.
 */
#include "app/capture_types.hpp"

#include <array>
#include <utility>

namespace morvane {

namespace {

// The table has exactly one row per enumerator. A new CaptureKind needs a row here, or its text
// falls through to the "area" return below.
constexpr std::array<std::pair<CaptureKind, std::string_view>, 6> kKindTexts{{
    {CaptureKind::kArea, "area"},
    {CaptureKind::kWindow, "window"},
    {CaptureKind::kFullscreen, "fullscreen"},
    {CaptureKind::kScroll, "scroll"},
    {CaptureKind::kGif, "gif"},
    {CaptureKind::kVideo, "video"},
}};

constexpr std::array<std::pair<CaptureMode, std::string_view>, 6> kModeTexts{{
    {CaptureMode::kArea, "area"},
    {CaptureMode::kWindow, "window"},
    {CaptureMode::kOcr, "ocr"},
    {CaptureMode::kGif, "gif"},
    {CaptureMode::kVideo, "video"},
    {CaptureMode::kScroll, "scroll"},
}};

}  // namespace

std::string_view capture_kind_text(CaptureKind kind) {
  for (const auto& [k, text] : kKindTexts)
    if (k == kind) return text;
  return "area";  // unreachable for a value of the enum
}

std::string_view capture_mode_text(CaptureMode mode) {
  for (const auto& [m, text] : kModeTexts)
    if (m == mode) return text;
  return "area";  // unreachable for a value of the enum
}

// The scan returns the first shot with that id, so a duplicate id would hide any later shot. The
// pointer stays valid only while the session's vector is left unchanged.
const MonitorShot* find_monitor_shot(const CaptureSession& session, std::uint32_t monitor_id) {
  for (const MonitorShot& shot : session.monitors)
    if (shot.monitor.id == monitor_id) return &shot;
  return nullptr;
}

}  // namespace morvane
