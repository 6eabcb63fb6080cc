/*
 * Writes tagged lines to standard error. log_format measures its text with one vsnprintf pass and
 * then formats it with a copy of the arguments. trace_step prefixes each step with monotonic
 * milliseconds, but only when an environment flag read once is on.
 */
#include "base/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace morvane {

void log_line(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size() + 4);
  if (!tag.empty()) {
    line += '[';
    line += tag;
    line += "] ";
  }
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log_format(std::string_view tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so the second pass needs its own copy.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative size means a formatting error and gives an empty text. The second call is passed
  // size + 1 so that its terminating NUL lands in the slot std::string keeps after its data.
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  log_line(tag, text);
}

bool trace_enabled() {
  // This is evaluated once, on the first call. An unset variable, an empty value or "0" leaves
  // tracing off.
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
  // For example, 12 s and 500000 ns give 12000.500 ms.
  const double ms = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.3f ", ms);
  log_line("trace", std::string(stamp) + std::string(step));
}

}  // namespace morvane
