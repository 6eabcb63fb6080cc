// Commands of the GIF recording.
#include "app/app.hpp"
#include "capture/session.hpp"
#include "record/commands.hpp"
#include "record/gif.hpp"

namespace morvane {

// Refuses with "already recording" while a GIF session runs; otherwise it opens a capture session
// in GIF mode.
CommandOutput cmd_start_gif_capture(App& app, const CommandCall&) {
  begin_gif_capture(app);
  return Json(nullptr);
}

// The options are taken exactly as sent. Bounding fps, scale and delay is left to
// plan_gif_recording.
CommandOutput cmd_complete_gif_capture(App& app, const CommandCall& call) {
  const std::uint32_t id = call.args.u32("monitorId");
  const DeviceRect rect = call.args.read("rect", read_device_rect);
  GifRecordOptions options;
  options.fps = call.args.u32("fps");
  options.cursor = call.args.boolean("cursor");
  options.delay_ms = call.args.u64("delayMs");
  options.scale_pct = call.args.u32("scalePct");
  complete_gif_capture(app, id, rect, options);
  return Json(nullptr);
}

// When save is false, cancel is set before stop so the worker discards the file. With no session
// running, nothing happens.
CommandOutput cmd_stop_gif_recording(App& app, const CommandCall& call) {
  stop_gif_session(app, call.args.boolean("save"));
  return Json(nullptr);
}

}  // namespace morvane
