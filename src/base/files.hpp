#pragma once
// Writing files that must never be seen half-written or silently replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace morvane {

// "<message> (os error <n>)" for an errno value.
std::string os_error_text(int error_number);

// mkdir -p where every folder it creates is private to the user (0700); existing folders are left as they
// are. Answers the failed step and its cause, or nothing on success.
std::optional<std::string> create_private_folders(const std::filesystem::path& folder);

// Creates `target` with the bytes. The content goes to a temporary file beside it and is synced before the
// name appears, so the file is complete or absent. Answers false, writing nothing, when the name is
// taken; throws std::runtime_error with the cause on any other failure (the temporary file is removed).
bool write_new_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Moves the file `from` to `target` unless the target's name is taken. On one file system it is a rename;
// across file systems (a temporary folder on tmpfs, captures in the home folder) the content is copied to
// a temporary file beside the target, synced, then given the name, and the source is removed (a failure
// to remove it is ignored): the target is complete or absent. Answers false, moving nothing, when the
// name is taken; throws std::runtime_error with the cause on any other failure, leaving the source and no
// partial copy.
bool move_file_new(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace morvane
