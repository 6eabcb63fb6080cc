#pragma once
// The level monitor behind the video panel's meters: the capture loop without a file, one thread per
// enabled source, at most one monitor in the process. Also the microphone list.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "platform/audio.hpp"

namespace morvane {

class App;

struct LevelMonitor {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> threads;
};

// The one slot. It is held only to store or take a monitor, never while joining. A monitor still in it
// when the slot is destroyed is stopped and joined.
class LevelMonitorSlot {
 public:
  LevelMonitorSlot() = default;
  LevelMonitorSlot(const LevelMonitorSlot&) = delete;
  LevelMonitorSlot& operator=(const LevelMonitorSlot&) = delete;
  ~LevelMonitorSlot();

  std::optional<LevelMonitor> take();
  // Stores `monitor`; one that another call stored meanwhile is told to stop and left to end on its own.
  void store(LevelMonitor monitor);

 private:
  std::mutex mutex_;
  std::optional<LevelMonitor> monitor_;
};

// Stops the running monitor, then starts one for the sources that are on (none when both are off).
void start_level_monitor(App& app, bool mic, bool system, std::optional<std::string> device_id);
// Stops the running monitor, if any, and waits for its threads.
void stop_level_monitor(App& app);

std::vector<AudioDevice> enumerate_audio_devices(App& app);
Json serialize_audio_device(const AudioDevice& device);
Json devices_to_json(const std::vector<AudioDevice>& devices);

}  // namespace morvane
