#pragma once
// The commands of the recordings: GIF (record/gif_commands.cpp), video (record/video_commands.cpp), and the
// audio level monitor and devices (record/audio_commands.cpp).
#include "app/router.hpp"

namespace morvane {

// GIF recording
CommandOutput cmd_start_gif_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_gif_capture(App& app, const CommandCall& call);
CommandOutput cmd_stop_gif_recording(App& app, const CommandCall& call);

// Video recording
CommandOutput cmd_start_video_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_video_capture(App& app, const CommandCall& call);
CommandOutput cmd_stop_video_recording(App& app, const CommandCall& call);

// Audio level monitor and devices
CommandOutput cmd_start_audio_monitor(App& app, const CommandCall& call);
CommandOutput cmd_stop_audio_monitor(App& app, const CommandCall& call);
CommandOutput cmd_list_audio_devices(App& app, const CommandCall& call);

}  // namespace morvane
