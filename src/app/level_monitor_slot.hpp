#pragma once
// The state's slot of the level monitor behind the video panel's meters (record/level_monitor.hpp starts
// and stops it): one thread per enabled source, at most one monitor in the process.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvane {

struct LevelMonitor {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> threads;
};

// Tells the monitor's threads to stop and waits for them.
void end_and_join(LevelMonitor& monitor);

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

}  // namespace morvane
