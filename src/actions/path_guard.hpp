#pragma once
// Which files a page may touch. Every guard answers what the command then works on: the checked path, and
// the folder that holds it opened without following links plus the entry's name, so that a link swapped in
// after the check cannot send a read, copy, delete or overwrite elsewhere. Failures throw CommandError
// with the text the page receives.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.hpp"
#include "base/unique_fd.hpp"

namespace morvane {

class App;

// A checked file: the path handed on to windows and the desktop, and its entry in an open folder.
struct GuardedPath {
  std::filesystem::path path;
  UniqueFd dir;
  std::string name;
};

// realpath(3): absolute, without "." and "..", every link resolved; throws `prefix` + the cause.
std::filesystem::path canonical_path(const std::filesystem::path& path, std::string_view prefix);

// An existing file or folder inside the captures folder (the folder itself included), by its canonical
// path. "bad path: ", "captures dir missing: ", "path outside the Morvane captures folder".
GuardedPath ensure_in_captures_dir(App& app, std::string_view path);

// What pages may read: anything inside the captures folder, or the thumbnail with the request's file name.
// "no app data dir: ...", "path outside readable folders".
GuardedPath capture_thumb_path(App& app, std::string_view path);

// The extension of the final component: none (nullopt) for no dot, a leading dot only, ".", ".." and a
// path ending in "/"; "shot." has the empty one.
std::optional<std::string> path_extension(std::string_view path);

// Where a user-chosen export goes: the canonical parent folder joined with the typed file name. The file
// need not exist. "destination must be an absolute path", "unsupported export extension",
// "destination directory missing: ...", "destination is not inside a directory".
GuardedPath guard_save_destination(std::string_view destination, std::span<const std::string_view> allowed);

// Opens the checked entry for reading when it is a regular file, never following a link and never
// waiting on a FIFO; throws std::system_error with the cause otherwise.
UniqueFd open_regular_file(const GuardedPath& file);

}  // namespace morvane
