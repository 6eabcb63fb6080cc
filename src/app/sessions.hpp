#pragma once
// Handles of running sessions: a shared stop flag and a shared cancel flag. The worker thread owns
// everything else and clears its slot when it ends.
#include <atomic>
#include <memory>

namespace morvane {

struct SessionFlags {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  // A stop without saving sets cancel before stop, so a worker that sees stop also sees cancel.
  void request_stop(bool save) const {
    if (!save) cancel->store(true);
    stop->store(true);
  }
};

struct GifSession : SessionFlags {};
struct ScrollSession : SessionFlags {};
struct VideoSession : SessionFlags {};

}  // namespace morvane
