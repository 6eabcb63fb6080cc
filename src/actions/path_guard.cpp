/*
 * Turns path text from a page into GuardedPath values. canonical_path resolves it with realpath.
 * Each check then compares canonical text against the captures folder, the thumbs folder or an
 * allowed extension list. guarded_entry and open_dir_nofollow then reopen the parent from "/" one
 * component at a time. Callers reach the file only through openat on that descriptor and name, as
 * open_regular_file does, so the folder that was checked is the folder that is used.
 */
#include "actions/path_guard.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/app.hpp"
#include "app/data_files.hpp"
#include "app/settings.hpp"
#include "base/command_error.hpp"
#include "base/utf8.hpp"

namespace morvane {

namespace {

// Reads no errno itself: each caller passes errno straight after the failing call, before another
// call can overwrite it.
[[noreturn]] void fail(std::string_view prefix, int error_number) {
  throw CommandError(std::string(prefix) + os_error_text(error_number));
}

// Opens a canonical folder one component at a time without following any link: a canonical path has none,
// so a link met on the way was swapped in after canonicalisation and fails the walk (ELOOP/ENOTDIR).
UniqueFd open_dir_nofollow(const std::filesystem::path& canonical_dir, std::string_view prefix) {
  // Every component opens relative to a descriptor the walk already holds; O_PATH opens for lookup
  // only, so no read permission on the folders is needed.
  UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) fail(prefix, errno);
  for (const auto& part : canonical_dir.relative_path()) {
    const std::string component = part.string();
    // Iterating a path with a trailing slash yields an empty last element; skipping it keeps
    // openat from receiving an empty name.
    if (component.empty()) continue;
    UniqueFd next(::openat(dir.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) fail(prefix, errno);
    dir = std::move(next);
  }
  return dir;
}

// The checked entry: its parent opened without links, and its name ("." for the root itself).
GuardedPath guarded_entry(const std::filesystem::path& canonical, std::string_view prefix) {
  GuardedPath out;
  out.path = canonical;
  // The root has no parent and an empty filename(), which would give an empty name, so its entry
  // is "." inside "/" itself.
  if (canonical == "/") {
    out.dir = open_dir_nofollow("/", prefix);
    out.name = ".";
    return out;
  }
  out.dir = open_dir_nofollow(canonical.parent_path(), prefix);
  out.name = canonical.filename().string();
  return out;
}

// Compares whole components: with root "/home/u/Pictures", "/home/u/Pictures/a.png" is inside but
// "/home/u/Pictures2/a.png" is not, because the prefix tested is "/home/u/Pictures/". A root of
// "/" already ends in '/' and accepts every absolute path.
bool inside(const std::string& canonical, const std::string& root) {
  if (canonical == root) return true;
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return canonical.starts_with(prefix);
}

}  // namespace

std::filesystem::path canonical_path(const std::filesystem::path& path, std::string_view prefix) {
  // realpath with a null buffer allocates its result with malloc, hence free as the deleter; the
  // path must exist, so a missing file fails here with its errno.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) fail(prefix, errno);
  return std::filesystem::path(resolved.get());
}

GuardedPath ensure_in_captures_dir(App& app, std::string_view path) {
  // Both the request and the settings location are canonicalised before comparing, so a request
  // through a link or ".." is judged by its real location.
  const std::filesystem::path canonical = canonical_path(std::string(path), "bad path: ");
  const std::filesystem::path folder = settings_save_location(app);
  const std::filesystem::path root = canonical_path(folder, "captures dir missing: ");
  if (!inside(canonical.string(), root.string())) throw CommandError("path outside the Morvane captures folder");
  return guarded_entry(canonical, "bad path: ");
}

GuardedPath capture_thumb_path(App& app, std::string_view path) {
  // Any CommandError from the captures check, including a missing captures folder, falls through
  // to the thumbnail test, so the page only sees the final message.
  try {
    return ensure_in_captures_dir(app, path);
  } catch (const CommandError&) {
    // Not in the captures folder: it may still be a thumbnail of the data folder, tried below.
  }
  const std::filesystem::path thumbs = app_data_dir(app) / "thumbs";
  // The request's folder part plays no role here; only the name from file_name_of is looked up in
  // thumbs.
  const std::optional<std::string> name = file_name_of(path);
  if (name) {
    UniqueFd dir(::open(thumbs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW examines the entry itself, so a link in thumbs is refused even when it
    // points at a regular file; a missing thumbs folder fails like a missing name.
    if (dir.valid() && ::fstatat(dir.get(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      return GuardedPath{thumbs / *name, std::move(dir), *name};
  }
  throw CommandError("path outside readable folders");
}

std::optional<std::string> path_extension(std::string_view path) {
  const std::optional<std::string> name = file_name_of(path);
  if (!name) return std::nullopt;
  // The last dot counts, so "shot.tar.png" yields "png".
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

GuardedPath guard_save_destination(std::string_view destination, std::span<const std::string_view> allowed) {
  // Relative text is refused first, since resolving it would depend on the process's working
  // directory.
  if (!destination.starts_with('/')) throw CommandError("destination must be an absolute path");
  std::optional<std::string> extension = path_extension(destination);
  if (!extension || !utf8::is_valid(*extension)) throw CommandError("unsupported export extension");
  // ASCII-only folding: "Shot.PNG" matches "png", while other bytes stay as they are.
  std::transform(extension->begin(), extension->end(), extension->begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (std::find(allowed.begin(), allowed.end(), *extension) == allowed.end())
    throw CommandError("unsupported export extension");

  // An extension implies a file name after the last "/", and the text starts with "/".
  const std::size_t slash = destination.rfind('/');
  const std::string name(destination.substr(slash + 1));
  // For "/shot.png" the slash is at 0, so the parent is "/" instead of empty text that realpath
  // would reject; for "/tmp/a/shot.png" the parent is "/tmp/a" and the name "shot.png".
  const std::string parent_text = slash == 0 ? std::string("/") : std::string(destination.substr(0, slash));
  // Only the parent is canonicalised, because the file need not exist; the typed name is kept as
  // given.
  const std::filesystem::path parent = canonical_path(parent_text, "destination directory missing: ");
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0) fail("destination directory missing: ", errno);
  // realpath also resolves a regular file, so "/tmp/note.txt/shot.png" gets past canonicalisation
  // and is stopped here.
  if (!S_ISDIR(st.st_mode)) throw CommandError("destination is not inside a directory");
  return GuardedPath{parent / name, open_dir_nofollow(parent, "destination directory missing: "), name};
}

UniqueFd open_regular_file(const GuardedPath& file) {
  // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO; O_NOFOLLOW makes
  // a link at the name fail instead of being followed.
  UniqueFd fd(::openat(file.dir.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) throw std::runtime_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw std::runtime_error(os_error_text(errno));
  // A folder gets the EISDIR text; any other non-regular entry (FIFO, socket, device) gets "not a
  // regular file".
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a regular file");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Blocking mode is restored once the file is known to be regular; a failed F_GETFL leaves the
  // flags as they are.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace morvane
