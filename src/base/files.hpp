#pragma once
// Writing files that must never be seen half-written or silently replaced. Every writer of the system
// goes through one of two ways: create-exclusive (a new name, never an existing file) and replace (an
// existing file is swapped whole). Both write a temporary file beside the target, sync it and rename it
// into place, then sync the folder; a failure removes the temporary file and leaves the target as it was.
// Errors are std::runtime_error with the operating system's text ("<message> (os error <n>)").
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace morvane {

// "<message> (os error <n>)" for an errno value.
std::string os_error_text(int error_number);

// mkdir -p where every folder it creates is private to the user (0700); existing folders are left as they
// are. The failure names the folder it could not create and the system's cause.
Result<> create_private_folders(const std::filesystem::path& folder);

// Writes the content of a file through its open descriptor; throws on failure.
using FileContent = std::function<void(int fd)>;

// Writes every byte to the descriptor, retrying short writes; throws on failure.
void write_all(int fd, std::span<const std::uint8_t> bytes);
// Copies the rest of `from` to `to` (copy_file_range where the file systems allow, else reads and writes).
void copy_all(int from, int to);

// The two ways, for an entry `name` of a folder opened as `dir_fd` (O_PATH is enough), so that a path
// checked once cannot be swapped for a link before the write.
//
// Create-exclusive: answers false, writing nothing, when the name is taken. A new file gets 0644 under the
// umask.
bool create_file_at(int dir_fd, const std::string& name, const FileContent& content);
// Replace (or create): an existing regular file keeps its permissions.
void replace_file_at(int dir_fd, const std::string& name, const FileContent& content);

// The same by path (the folder is opened as the path names it).
bool write_new_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void replace_file(const std::filesystem::path& target, std::string_view text);

// Moves the file `from` to `target` unless the target's name is taken. On one file system it is a rename;
// across file systems (a temporary folder on tmpfs, captures in the home folder) the content is copied
// create-exclusively beside the target with the source's permissions, and the source is removed (a failure
// to remove it is ignored): the target is complete or absent. Answers false, moving nothing, when the name
// is taken; throws std::runtime_error with the cause on any other failure, leaving the source and no
// partial copy.
bool move_file_new(const std::filesystem::path& from, const std::filesystem::path& target);

// Keeps an unreadable file aside under the first free name of "<file>.corrupt", "<file>.corrupt.2",
// "<file>.corrupt.3", ...: a file kept aside earlier is never replaced. Answers the new name, or nothing when
// the file is not there; throws std::runtime_error with the cause ("every .corrupt name is taken" after
// 999 of them).
std::optional<std::filesystem::path> set_aside_file(const std::filesystem::path& file);

}  // namespace morvane
