// Commands of the scrolling capture.
#include "app/app.hpp"
#include "capture/session.hpp"
#include "scroll/commands.hpp"
#include "scroll/session.hpp"

namespace morvane {

// Starts the scrolling capture and answers null; anything begin_scroll_capture throws is not
// caught here.
CommandOutput cmd_start_scroll_capture(App& app, const CommandCall&) {
  begin_scroll_capture(app);
  return Json(nullptr);
}

CommandOutput cmd_complete_scroll_capture(App& app, const CommandCall& call) {
  // Both arguments are read before completing, so a missing or malformed one stops the command
  // before complete_scroll_capture runs.
  const std::uint32_t id = call.args.u32("monitorId");
  const DeviceRect rect = call.args.read("rect", read_device_rect);
  complete_scroll_capture(app, id, rect);
  return Json(nullptr);
}

CommandOutput cmd_stop_scroll_capture(App& app, const CommandCall& call) {
  // The page's "save" flag is passed on unchanged; the answer is null either way.
  stop_scroll_session(app, call.args.boolean("save"));
  return Json(nullptr);
}

}  // namespace morvane
