#pragma once
// File operations on checked paths, built on the atomic writers of base/files: a copy to a save destination
// and a replacement of a file's bytes.
#include <cstdint>
#include <span>
#include <string>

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

}  // namespace morvane
