#pragma once
// The worker pool on which command tasks run. Bodies block on locks, files and window waits, so the pool
// is never smaller than four threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 0);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues fn; it runs on some worker. The handle is dropped: tasks are never awaited or cancelled.
  void spawn(std::function<void()> fn);
  std::size_t size() const { return workers_.size(); }

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Starts fn on its own detached thread with the given stack size; false when the thread cannot be created.
bool spawn_detached(std::function<void()> fn, std::size_t stack_bytes = 0);

}  // namespace morvane
