/*
 * Sleeps until an absolute CLOCK_MONOTONIC deadline and serves one shared clock instance.
 */
#include "base/loop_clock.hpp"

#include <cerrno>
#include <ctime>

namespace morvane {

void MonotonicClock::sleep_until(time_point deadline) {
  // The deadline's time since epoch is used as an absolute CLOCK_MONOTONIC time. clock_nanosleep
  // returns its error directly, and retrying on EINTR with the same deadline adds no drift.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  if (ns <= 0) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

LoopClock& monotonic_clock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace morvane
