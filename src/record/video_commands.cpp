// Commands of the video recording.
#include "app/app.hpp"
#include "capture/session.hpp"
#include "record/commands.hpp"
#include "record/video_session.hpp"

namespace morvane {

CommandOutput cmd_start_video_capture(App& app, const CommandCall&) {
  begin_video_capture(app);
  return Json(nullptr);
}

CommandOutput cmd_complete_video_capture(App& app, const CommandCall& call) {
  // Every argument is read before the capture session is touched.
  const std::uint32_t id = call.args.u32("monitorId");
  const DeviceRect rect = call.args.read("rect", read_device_rect);
  const VideoOptions options = call.args.read("opts", read_video_options);
  complete_video_capture(app, id, rect, options);
  return Json(nullptr);
}

CommandOutput cmd_stop_video_recording(App& app, const CommandCall& call) {
  stop_video_session(app, call.args.boolean("save"));
  return Json(nullptr);
}

}  // namespace morvane
