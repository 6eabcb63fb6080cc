// Commands of the level monitor and the microphone list.
#include "app/app.hpp"
#include "app/settings.hpp"
#include "record/commands.hpp"
#include "record/level_monitor.hpp"

namespace morvane {

CommandOutput cmd_start_audio_monitor(App& app, const CommandCall& call) {
  const bool mic = call.args.boolean("mic");
  const bool system = call.args.boolean("system");
  // Absent or null: the setting; the empty text is a choice of its own (the default microphone).
  std::optional<std::string> device = call.args.text_or_null("micDevice");
  if (!device) device = settings_mic_device(app);
  start_level_monitor(app, mic, system, std::move(device));
  return Json(nullptr);
}

CommandOutput cmd_stop_audio_monitor(App& app, const CommandCall&) {
  stop_level_monitor(app);
  return Json(nullptr);
}

CommandOutput cmd_list_audio_devices(App& app, const CommandCall&) {
  return devices_to_json(enumerate_audio_devices(app));
}

}  // namespace morvane
