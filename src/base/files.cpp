/*
 * Writes files atomically on Linux. Each write goes to an exclusively created hidden temporary
 * file in the target's folder, which is synced, closed and then renamed or linked into place
 * relative to a folder descriptor, followed by a folder sync. create_file_at and replace_file_at
 * are the two placement paths; the path-based functions open the parent folder and wrap a byte
 * span as a FileContent. move_file_new tries a no-replace rename first and falls back to a hard
 * link, or to a copy through create_file_at. OS errors surface as std::runtime_error carrying the
 * strerror text and the errno number.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/unique_fd.hpp"

namespace morvane {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

[[noreturn]] void fail(int error_number) { throw std::runtime_error(os_error_text(error_number)); }

// ".corrupt" up to ".corrupt.999".
constexpr int kSetAsideNames = 1000;

// Enough for any number of writers racing for temporary names in one folder.
constexpr int kTemporaryNameAttempts = 100;

// The rename reaches the disk with the folder.
void sync_folder(int dir_fd) {
  // A descriptor opened with O_PATH cannot be synced itself, so "." is reopened read-only through
  // it; a failed open or sync is ignored, which makes the folder sync best effort.
  const UniqueFd folder(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
}

// A hidden temporary file beside the target, created exclusively (a link planted under the name is never
// followed); answers its name and descriptor.
std::pair<std::string, UniqueFd> create_temporary(int dir_fd, const std::string& name) {
  // Each thread has one generator, seeded once, so writers in one process share no state; the
  // names use a number below 10^12.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string temporary = "." + name + "." + std::to_string(random() % 1000000000000ULL) + ".part";
    UniqueFd fd(::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.valid()) return {temporary, std::move(fd)};
    // Only a name clash retries; any other open failure, such as a permission or a missing folder,
    // throws at once.
    if (errno != EEXIST) fail(errno);
  }
  fail(EEXIST);
}

// Writes the temporary file whole and syncs it; on failure it is removed.
std::string write_temporary(int dir_fd, const std::string& name, const struct stat* keep_mode_of,
                            const FileContent& content) {
  auto [temporary, fd] = create_temporary(dir_fd, name);
  try {
    // The mode is applied before any content is written, and it includes the setuid, setgid and
    // sticky bits of the file being replaced.
    if (keep_mode_of && ::fchmod(fd.get(), keep_mode_of->st_mode & 07777) != 0) fail(errno);
    content(fd.get());
    if (::fsync(fd.get()) != 0) fail(errno);
    // The descriptor is released before close so it is not closed a second time by UniqueFd, while
    // a close error, such as a delayed write failure, is still reported.
    const int raw = fd.release();
    if (::close(raw) != 0) fail(errno);
  } catch (...) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    throw;
  }
  return temporary;
}

// Moves the finished temporary file to the target unless the target exists: true done, false taken.
bool place_exclusively(int dir_fd, const std::string& temporary, const std::string& name) {
  // RENAME_NOREPLACE makes the check and the move a single step, so a file created at the target
  // in the meantime is never overwritten.
  if (::renameat2(dir_fd, temporary.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // EINVAL, ENOSYS and ENOTSUP mean the flag is not supported here; any other error is a real
  // failure.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno);
  // File systems without the no-replace rename: a hard link is just as exclusive.
  if (::linkat(dir_fd, temporary.c_str(), dir_fd, name.c_str(), 0) == 0) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  // EPERM and the not-supported codes mean the file system refuses hard links, so the reservation
  // path below is tried.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) fail(errno);
  // Without links either: reserve the name, then rename the content over the reservation.
  const UniqueFd reserved(::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!reserved.valid()) {
    if (errno == EEXIST) return false;
    fail(errno);
  }
  // The plain rename replaces the empty file that was just reserved; if the rename fails, the
  // reservation is removed so that no empty target remains.
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir_fd, name.c_str(), 0);
    fail(error);
  }
  return true;
}

UniqueFd open_parent(const std::filesystem::path& target) {
  // A bare file name has an empty parent, which opens the current folder.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) fail(errno);
  return dir;
}

FileContent bytes_content(std::span<const std::uint8_t> bytes) {
  // The lambda holds only the span, so the bytes must stay alive until the content is written;
  // both callers use it within their own call.
  return [bytes](int fd) { write_all(fd, bytes); };
}

// The move across file systems: a create-exclusive copy with the source's permissions, then the source goes
// (a failure to remove it is ignored).
bool copy_then_place(const std::filesystem::path& from, int dir_fd, const std::string& name) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.valid()) fail(errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) fail(errno);
  const bool placed = create_file_at(dir_fd, name, [&](int out) {
    // Only the 0777 permission bits are carried over here, while a replacement keeps 07777.
    if (::fchmod(out, info.st_mode & 0777) != 0) fail(errno);
    copy_all(in.get(), out);
  });
  // The source is removed only after a successful placement; a taken name leaves it in place.
  if (placed) ::unlink(from.c_str());
  return placed;
}

}  // namespace

void write_all(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<std::size_t>(n);
  }
}

void copy_all(int from, int to) {
  for (;;) {
    // Each call moves at most 1 GiB using the descriptors' own offsets; a return of 0 means the
    // end of the source was reached.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean the kernel cannot copy between these descriptors; the read loop then
    // continues from the offsets that copy_file_range already advanced.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fail(errno);
    break;  // not supported between these files: plain reads and writes from where it stopped
  }
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) return;
    write_all(to, std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
}

Result<> create_private_folders(const std::filesystem::path& folder) {
  struct stat info {};
  // An existing folder is accepted whatever its mode; an existing entry that is not a folder fails
  // with ENOTDIR text.
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return Failure{"create folder " + folder.string(), os_error_text(ENOTDIR)};
  }
  const auto parent = folder.parent_path();
  // The recursion stops at an empty parent (a single relative name) or at the root, whose parent
  // is itself.
  if (!parent.empty() && parent != folder) {
    if (Result<> made = create_private_folders(parent); !made.ok()) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error = errno;
    // EEXIST after a race with another creator counts as success when the name is now a folder.
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return Failure{"create folder " + folder.string(), os_error_text(error)};
  }
  return {};
}

bool create_file_at(int dir_fd, const std::string& name, const FileContent& content) {
  const std::string temporary = write_temporary(dir_fd, name, nullptr, content);
  bool placed = false;
  try {
    placed = place_exclusively(dir_fd, temporary, name);
  } catch (...) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    throw;
  }
  // When the name is taken, the temporary file is discarded and the target is left untouched.
  if (!placed) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return false;
  }
  sync_folder(dir_fd);
  return true;
}

void replace_file_at(int dir_fd, const std::string& name, const FileContent& content) {
  struct stat existing {};
  // Permissions are kept only from an existing regular file; a symlink is not followed, so the new
  // file gets 0644 under the umask.
  const bool keep_mode =
      ::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
  const std::string temporary = write_temporary(dir_fd, name, keep_mode ? &existing : nullptr, content);
  // The rename swaps the target whole; a symlink under that name is replaced itself, not the file
  // it points to.
  if (::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    fail(error);
  }
  sync_folder(dir_fd);
}

bool write_new_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const UniqueFd dir = open_parent(target);
  return create_file_at(dir.get(), target.filename().string(), bytes_content(bytes));
}

void replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const UniqueFd dir = open_parent(target);
  replace_file_at(dir.get(), target.filename().string(), bytes_content(bytes));
}

bool move_file_new(const std::filesystem::path& from, const std::filesystem::path& target) {
  const UniqueFd dir = open_parent(target);
  const std::string name = target.filename().string();
  // The source path resolves against the current directory, while the target resolves relative to
  // the opened folder.
  if (::renameat2(AT_FDCWD, from.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
    sync_folder(dir.get());
    return true;
  }
  if (errno == EEXIST) return false;
  // EXDEV means the two lie on different file systems, so the content is copied instead.
  if (errno == EXDEV) return copy_then_place(from, dir.get(), name);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno);
  // A file system without the no-replace rename: a hard link is just as exclusive.
  if (::linkat(AT_FDCWD, from.c_str(), dir.get(), name.c_str(), 0) == 0) {
    ::unlink(from.c_str());
    sync_folder(dir.get());
    return true;
  }
  if (errno == EEXIST) return false;
  // A link can also fail across mounts or where links are not supported; those cases fall back to
  // the copy.
  if (errno == EXDEV || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP)
    return copy_then_place(from, dir.get(), name);
  fail(errno);
}

std::optional<std::filesystem::path> set_aside_file(const std::filesystem::path& file) {
  struct stat st {};
  // lstat counts a symlink itself as present, even when it is dangling.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(errno);
  }
  for (int n = 1; n < kSetAsideNames; ++n) {
    std::filesystem::path aside = file;
    aside += ".corrupt";
    if (n > 1) aside += "." + std::to_string(n);
    if (move_file_new(file, aside)) return aside;
  }
  throw std::runtime_error("every .corrupt name is taken");
}

void replace_file(const std::filesystem::path& target, std::string_view text) {
  // The characters are written as their raw bytes, with no encoding change.
  replace_file(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace morvane
