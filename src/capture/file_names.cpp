/*
 * Builds the timestamped names of capture and recording files and finds the first free one in a
 * folder. Both naming rules share timestamped_file_name. place_under_free_name walks a counter
 * from 1, handing each candidate path to the caller's place function until one is accepted.
 */
#include "capture/file_names.hpp"

#include <ctime>
#include <stdexcept>

namespace morvane {

std::string timestamped_file_name(std::string_view prefix, Instant at, std::uint32_t n, std::string_view extension) {
  const std::time_t seconds = static_cast<std::time_t>(at.unix_seconds);
  std::tm local{};
  // localtime_r fills the caller's struct, so captures named on other threads do not share the
  // static result that localtime would return.
  localtime_r(&seconds, &local);
  char text[32] = {};
  // The leading space separates the prefix from the date. The formatted text is 23 characters for
  // a four-digit year, well within the 32-byte buffer.
  std::strftime(text, sizeof text, " %Y-%m-%d at %H.%M.%S", &local);
  std::string name(prefix);
  name += text;
  // n = 1 adds no suffix, so the first file of a second gets the plain name and the next gets "
  // (2)".
  if (n >= 2) name += " (" + std::to_string(n) + ")";
  name += ".";
  name += extension;
  return name;
}

std::string screenshot_file_name(Instant at, std::uint32_t n, std::string_view extension) {
  return timestamped_file_name("Screenshot", at, n, extension);
}

std::string recording_file_name(Instant at, std::uint32_t n, std::string_view extension) {
  return timestamped_file_name("Recording", at, n, extension);
}

std::filesystem::path place_under_free_name(const std::filesystem::path& folder, FileNameRule name, Instant at,
                                            std::string_view extension, const PlaceFile& place) {
  // Enough for any burst of captures within one second.
  constexpr std::uint32_t kMaxNameAttempts = 10000;
  // There is one place call per attempt, n running from 1 to 10000; the first path place accepts
  // is returned.
  for (std::uint32_t n = 1; n <= kMaxNameAttempts; ++n) {
    std::filesystem::path target = folder / name(at, n, extension);
    if (place(target)) return target;
  }
  throw std::runtime_error("every file name for this second is taken");
}

}  // namespace morvane
