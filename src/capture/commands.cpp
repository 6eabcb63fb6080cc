// Commands of the screen capture.
#include "app/app.hpp"
#include "base/command_error.hpp"
#include "capture/commands.hpp"
#include "capture/handoff.hpp"
#include "capture/save.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"

namespace morvane {

namespace {
// The rect argument may be a four-element array or an object with x, y, width and height, because
// read_device_rect accepts both shapes; any other shape throws from the argument reader.
DeviceRect rect_arg(const CommandCall& call) { return call.args.read("rect", read_device_rect); }
}  // namespace

// Grabs every monitor and shows the overlays; the page gets null and reads the session through
// get_capture_session and the pixels through get_capture_bitmap.
CommandOutput cmd_start_area_capture(App& app, const CommandCall&) {
  begin_capture_session(app, CaptureMode::kArea);
  return Json(nullptr);
}

// The slots are read under their lock; failures are thrown after it is released (an exception inside
// would poison the slot).
CommandOutput cmd_get_capture_session(App& app, const CommandCall&) {
  // The view is built while the lock is held, so the JSON reflects one consistent session even if
  // another command replaces it right after.
  std::optional<Json> view;
  {
    auto slot = app.state().capture_session.lock();
    if (slot->has_value()) view = capture_session_view(**slot);
  }
  if (!view) throw CommandError("no active capture session");
  return std::move(*view);
}

// Only the shared buffer handle is taken under the lock. The pixels leave as raw bytes in a
// SharedOutput, not as JSON.
CommandOutput cmd_get_capture_bitmap(App& app, const CommandCall& call) {
  const std::uint32_t id = call.args.u32("monitorId");
  // The session flag is kept apart from the bytes so that a missing session and an unknown monitor
  // id give different errors.
  bool session = false;
  SharedBytes bytes;  // shared, not copied: the page may ask again, and a 4K screen is 33 MB
  {
    auto slot = app.state().capture_session.lock();
    session = slot->has_value();
    if (session)
      if (const MonitorShot* shot = find_monitor_shot(**slot, id)) bytes = shot->rgba;
  }
  if (!session) throw CommandError("no active capture session");
  if (!bytes) throw CommandError("monitor not found");
  return SharedOutput{std::move(bytes)};
}

CommandOutput cmd_cancel_capture(App& app, const CommandCall&) {
  cancel_capture(app);
  return Json(nullptr);
}

// Answers the record of the saved still in the shape capture_record_json gives it.
CommandOutput cmd_complete_area_capture(App& app, const CommandCall& call) {
  const std::uint32_t id = call.args.u32("monitorId");
  const DeviceRect rect = rect_arg(call);
  return capture_record_json(complete_area_capture(app, id, rect));
}

CommandOutput cmd_start_fullscreen_capture(App& app, const CommandCall&) {
  return capture_record_json(capture_fullscreen(app));
}

// Throws "no capture yet" until a registration has stored a last capture.
CommandOutput cmd_get_last_capture(App& app, const CommandCall&) { return get_last_capture(app); }

CommandOutput cmd_start_ocr_capture(App& app, const CommandCall&) {
  begin_capture_session(app, CaptureMode::kOcr);
  return Json(nullptr);
}

// Unlike the area capture, this answers null: the crop goes to the OCR window, which reads it
// through get_ocr_image.
CommandOutput cmd_complete_ocr_capture(App& app, const CommandCall& call) {
  const std::uint32_t id = call.args.u32("monitorId");
  const DeviceRect rect = rect_arg(call);
  complete_ocr_capture(app, id, rect);
  return Json(nullptr);
}

CommandOutput cmd_get_ocr_image(App& app, const CommandCall&) { return Json(get_ocr_image(app)); }

// The hex text is passed to the colour picker window as the page sent it.
CommandOutput cmd_pick_color(App& app, const CommandCall& call) {
  pick_color(app, call.args.text("hex"));
  return Json(nullptr);
}

}  // namespace morvane
