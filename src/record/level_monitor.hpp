#pragma once
// The level monitor behind the video panel's meters: the capture loop without a file, one thread per
// enabled source, at most one monitor in the process (its slot: app/level_monitor_slot.hpp). Also the
// microphone list.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/audio.hpp"

namespace morvane {

class App;

// Stops the running monitor, then starts one for the sources that are on (none when both are off).
void start_level_monitor(App& app, bool mic, bool system, std::optional<std::string> device_id);
// Stops the running monitor, if any, and waits for its threads.
void stop_level_monitor(App& app);

std::vector<AudioDevice> enumerate_audio_devices(App& app);
Json serialize_audio_device(const AudioDevice& device);
Json devices_to_json(const std::vector<AudioDevice>& devices);

}  // namespace morvane
