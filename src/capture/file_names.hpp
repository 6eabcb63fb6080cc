#pragma once
// The names capture files get in the captures folder: pure rules, tested with tables.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/timestamp.hpp"

namespace morvane {

// "Screenshot %Y-%m-%d at %H.%M.%S" in local time, then " (n)" for n ≥ 2, then "." and the extension.
std::string screenshot_file_name(Instant at, std::uint32_t n, std::string_view extension);

}  // namespace morvane
