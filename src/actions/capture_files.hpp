#pragma once
// File operations on checked paths: an atomic copy to a save destination, and finding the history rows of a
// capture whose recorded path may differ from its canonical one.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "actions/path_guard.hpp"

namespace morvane {

// Copies `source` to `destination` through a temporary file beside it that is synced and renamed over the
// destination, so an existing file is either kept whole or replaced whole. A destination that already is
// the source succeeds without writing. Throws std::runtime_error with the cause.
void copy_file_atomically(const GuardedPath& source, const GuardedPath& destination);

// Replaces (or creates) `destination` with the bytes the same way: a synced temporary file beside it,
// renamed over it, so a failure leaves the old file whole. An existing file keeps its permissions.
// Throws std::runtime_error with the cause.
void replace_file_atomically(const GuardedPath& destination, std::span<const std::uint8_t> bytes);

// The paths a history row may record for the capture at `canonical`: the request as sent, the canonical
// path, and the file under `save_location` (as the settings spell it, a link to the real folder say) when
// that folder is the capture's. Each is then looked up through the path index, so the file system is
// asked here, before the history lock, never under it. The capture itself may be gone already.
std::vector<std::string> recorded_spellings(std::string_view request, const std::filesystem::path& canonical,
                                            const std::filesystem::path& save_location);

}  // namespace morvane
