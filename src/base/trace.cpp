#include "base/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace morvane {

bool trace_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("MORVANE_TRACE");
    return v && *v && std::string_view(v) != "0";
  }();
  return enabled;
}

void trace_step(std::string_view step) {
  if (!trace_enabled()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ms = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  // One write per line, so lines of several threads never interleave.
  std::fprintf(stderr, "[trace] %.3f %.*s\n", ms, static_cast<int>(step.size()), step.data());
}

}  // namespace morvane
