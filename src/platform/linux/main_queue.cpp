#include "platform/linux/main_queue.hpp"

#include <glib.h>

#include <exception>

#include "base/log.hpp"

namespace morvane {

void MainQueue::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> l(mutex_);
    queue_.push_back(std::move(fn));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (!schedule) return;
  // One idle source drains the whole queue; it keeps the queue alive until it has run.
  auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainQueue::dispatch), keep,
                  [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
}

int MainQueue::dispatch(void* raw) {
  MainQueue& self = **static_cast<std::shared_ptr<MainQueue>*>(raw);
  // Run what was queued when this turn began; what arrives meanwhile waits for the next turn, so a flood of
  // posts never starves window messages.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> l(self.mutex_);
    batch.swap(self.queue_);
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      log_format("shell", "main-thread task failed: %s", e.what());
    } catch (...) {
      log_line("shell", "main-thread task failed: unknown exception");
    }
  }
  std::lock_guard<std::mutex> l(self.mutex_);
  if (!self.queue_.empty()) return G_SOURCE_CONTINUE;
  self.scheduled_ = false;
  return G_SOURCE_REMOVE;
}

}  // namespace morvane
