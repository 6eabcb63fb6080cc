#pragma once
// A figure of this process from /proc/self/status, for tests of what memory it holds.
#include <cstddef>
#include <fstream>
#include <string>

namespace morvane::test {

// The value of a kB line ("VmRSS", "VmSize") in bytes; 0 when the line is not there.
inline std::size_t proc_status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string heading = key + ":";
  while (std::getline(status, line))
    if (line.rfind(heading, 0) == 0) return std::stoull(line.substr(heading.size())) * 1024;
  return 0;
}

}  // namespace morvane::test
