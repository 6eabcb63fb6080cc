#pragma once
// The names capture and recording files get in the captures folder: pure rules, tested with tables, and the
// one loop that finds a free one.
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Either of the two above: the name of the n-th file of a second.
using FileNameRule = std::string (*)(Instant at, std::uint32_t n, std::string_view extension);

// Puts a file into `folder` under the first free name of its second: `place` tries one path and returns false
// when that name is taken (it must never replace a file), so a second file within the same second gets "(2)",
// "(3)", ... and nothing is ever overwritten. Throws std::runtime_error when every name of the second is taken;
// what `place` throws goes through.
using PlaceFile = std::function<bool(const std::filesystem::path&)>;
std::filesystem::path place_under_free_name(const std::filesystem::path& folder, FileNameRule name, Instant at,
                                            std::string_view extension, const PlaceFile& place);

}  // namespace morvane
