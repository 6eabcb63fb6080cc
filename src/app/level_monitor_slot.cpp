/*
 * Holds at most one level monitor under a mutex. take hands the monitor out so that joining
 * happens outside the lock, while store replaces an earlier monitor by stopping and detaching its
 * threads instead of waiting for them.
 */
#include "app/level_monitor_slot.hpp"

#include <utility>

namespace morvane {

void end_and_join(LevelMonitor& monitor) {
  monitor.stop->store(true);
  for (auto& thread : monitor.threads)
    if (thread.joinable()) thread.join();
}

LevelMonitorSlot::~LevelMonitorSlot() {
  if (monitor_) end_and_join(*monitor_);
}

std::optional<LevelMonitor> LevelMonitorSlot::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(monitor_, std::nullopt);
}

void LevelMonitorSlot::store(LevelMonitor monitor) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (monitor_) {
    monitor_->stop->store(true);
    for (auto& thread : monitor_->threads)
      if (thread.joinable()) thread.detach();
  }
  monitor_ = std::move(monitor);
}

}  // namespace morvane
