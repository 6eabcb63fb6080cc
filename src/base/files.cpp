#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace morvane {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

[[noreturn]] void fail(int error_number) { throw std::runtime_error(os_error_text(error_number)); }

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Moves the finished temporary file to the target unless the target exists: 1 done, 0 taken.
int place_exclusively(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno);
  // File systems without the no-replace rename: a hard link is just as exclusive.
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 1;
  }
  if (errno == EEXIST) return 0;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) fail(errno);
  // Without links either: reserve the name, then rename the content over the reservation.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return 0;
    fail(errno);
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(target.c_str());
    fail(e);
  }
  return 1;
}

// Copies the open file `in` into a new temporary file in `folder`, synced; answers its path.
std::filesystem::path copy_beside(int in, const std::filesystem::path& folder, const std::filesystem::path& target) {
  struct stat info {};
  if (::fstat(in, &info) != 0) fail(errno);
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (out < 0) fail(errno);
  const std::filesystem::path temp = pattern;
  try {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(in, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      if (got == 0) break;
      ssize_t done = 0;
      while (done < got) {
        const ssize_t n = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
        if (n < 0) {
          if (errno == EINTR) continue;
          fail(errno);
        }
        done += n;
      }
    }
    if (::fchmod(out, info.st_mode & 0777) != 0 || ::fsync(out) != 0) fail(errno);
  } catch (...) {
    ::close(out);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    fail(e);
  }
  return temp;
}

bool copy_then_place(const std::filesystem::path& from, const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) fail(errno);
  std::filesystem::path temp;
  try {
    temp = copy_beside(in, folder, target);
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
  int placed = 0;
  try {
    placed = place_exclusively(temp, target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (!placed) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(folder);
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool move_file_new(const std::filesystem::path& from, const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    sync_folder(folder);
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno == EXDEV) return copy_then_place(from, target);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno);
  // A file system without the no-replace rename: a hard link is just as exclusive.
  if (::link(from.c_str(), target.c_str()) == 0) {
    ::unlink(from.c_str());
    sync_folder(folder);
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno == EXDEV || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) return copy_then_place(from, target);
  fail(errno);
}

std::optional<std::string> create_private_folders(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return "create folder " + folder.string() + ": " + os_error_text(ENOTDIR);
  }
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto error = create_private_folders(parent)) return error;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error = errno;
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
    return "create folder " + folder.string() + ": " + os_error_text(error);
  }
  return std::nullopt;
}

bool write_new_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  const std::filesystem::path temp = pattern;
  bool open_fd = true;
  try {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail(errno);
    open_fd = false;
    if (::close(fd) != 0) fail(errno);
  } catch (...) {
    if (open_fd) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  int placed = 0;
  try {
    placed = place_exclusively(temp, target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (!placed) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_folder(folder);
  return true;
}

}  // namespace morvane
