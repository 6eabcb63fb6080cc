#pragma once
// Step timestamps for latency work: with MORVANE_TRACE set in the environment, trace_step writes
// "[trace] <CLOCK_MONOTONIC ms> <step>" to stderr, so a step can be lined up with a probe in another
// process on the same machine (bench/overlay_latency.sh). Off, it costs one test of a flag read once.
#include <string_view>

namespace morvane {

bool trace_enabled();
void trace_step(std::string_view step);

}  // namespace morvane
