#pragma once
// The process's log on standard error. log_line writes "[<tag>] <text>" (the text alone for an empty tag)
// as one line with one write, so lines of several threads never interleave, and flushes it. With
// MORVANE_TRACE set in the environment, trace_step writes "[trace] <CLOCK_MONOTONIC ms> <step>", so a step
// can be lined up with a probe in another process on the same machine (bench/overlay_latency.sh); off, it
// costs one test of a flag read once.
#include <string_view>

namespace morvane {

void log_line(std::string_view tag, std::string_view text);
// log_line with a printf-style text.
[[gnu::format(printf, 2, 3)]] void log_format(std::string_view tag, const char* format, ...);

bool trace_enabled();
void trace_step(std::string_view step);

}  // namespace morvane
