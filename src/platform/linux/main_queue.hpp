#pragma once
// Runs functions on the GLib main loop in the order they were posted, from any thread. Replies and events
// share this one queue, so an event a command emits reaches the pages before that command's reply.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace morvane {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  static std::shared_ptr<MainQueue> create() { return std::shared_ptr<MainQueue>(new MainQueue()); }

  void post(std::function<void()> fn);

 private:
  MainQueue() = default;
  static int dispatch(void* self);
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

}  // namespace morvane
