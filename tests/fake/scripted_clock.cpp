/*
 * Carries out a loop's sleep by moving the shared atomic time forward, then counts and reports it.
 */
#include "scripted_clock.hpp"

namespace morvane::fake {

void ScriptedClock::sleep_until(time_point deadline) {
  const std::int64_t target = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - origin_).count();
  std::int64_t current = elapsed_ns_.load();
  // Retries until the deadline is stored, or stops once another thread has already moved the time
  // past it, so the time never goes back.
  while (target > current && !elapsed_ns_.compare_exchange_weak(current, target)) {
  }
  advance(pass_cost);
  ++sleeps_;
  if (on_sleep) on_sleep(elapsed());
}

}  // namespace morvane::fake
