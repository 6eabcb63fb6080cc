#pragma once
// The time a loop paces itself by: the GIF and video recorders, the audio tracks and the scrolling capture
// all read it, so a test can run any of them on a scripted clock. Deadlines are absolute: a sleep that
// wakes late does not push the next one back.
#include <chrono>

namespace morvane {

class LoopClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual time_point now() = 0;
  // Returns at or after `deadline`; at once when it has passed.
  virtual void sleep_until(time_point deadline) = 0;
};

// CLOCK_MONOTONIC (what steady_clock reads here) with clock_nanosleep(TIMER_ABSTIME).
class MonotonicClock final : public LoopClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point deadline) override;
};

// One instance for the whole process: it has no state.
LoopClock& monotonic_clock();

}  // namespace morvane
