#pragma once
// A clock that moves only when a loop sleeps (to the sleep's deadline) or the test advances it. Safe to
// read from several threads (an audio track and the recording beside it).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "base/loop_clock.hpp"

namespace morvane::fake {

class ScriptedClock final : public LoopClock {
 public:
  time_point now() override { return origin_ + elapsed(); }
  // Jumps to the deadline (never back), adds `pass_cost`, then runs `on_sleep`.
  void sleep_until(time_point deadline) override;
  void advance(std::chrono::nanoseconds duration) { elapsed_ns_ += duration.count(); }

  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(elapsed_ns_.load()); }
  double seconds_elapsed() const { return std::chrono::duration<double>(elapsed()).count(); }
  time_point origin() const { return origin_; }
  int sleeps() const { return sleeps_.load(); }

  // Runs after each sleep with the new time since the clock's start (a user's stop, a real pause that
  // lets other threads run).
  std::function<void(std::chrono::nanoseconds)> on_sleep;
  // Extra time every sleep costs besides its wait (a slow machine).
  std::chrono::nanoseconds pass_cost{0};

 private:
  const time_point origin_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> elapsed_ns_{0};
  std::atomic<int> sleeps_{0};
};

}  // namespace morvane::fake
