#pragma once
// The names capture and recording files get in the captures folder: pure rules, tested with tables.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/timestamp.hpp"

namespace morvane {

// "<prefix> %Y-%m-%d at %H.%M.%S" in local time, then " (n)" for n ≥ 2, then "." and the extension: the
// one shape of every file the system names in the captures folder.
std::string timestamped_file_name(std::string_view prefix, Instant at, std::uint32_t n, std::string_view extension);

// Still and scrolling captures: "Screenshot ...".
std::string screenshot_file_name(Instant at, std::uint32_t n, std::string_view extension);
// GIF and video recordings: "Recording ...".
std::string recording_file_name(Instant at, std::uint32_t n, std::string_view extension);

}  // namespace morvane
