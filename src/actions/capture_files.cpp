#include "actions/capture_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <stdexcept>

namespace morvane {

namespace {

[[noreturn]] void fail(int error_number) { throw std::runtime_error(os_error_text(error_number)); }

std::string temporary_name(const std::string& name) {
  std::random_device random;
  return "." + name + "." + std::to_string(random()) + ".part";
}

void write_all(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) fail(errno);
    done += static_cast<std::size_t>(w);
  }
}

void copy_contents(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fail(errno);
    break;  // not supported between these files: plain reads and writes from where it stopped
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    if (n == 0) return;
    write_all(to, std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(n)));
  }
}

std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

// The content goes to a temporary file beside the destination, written by `fill`, synced and renamed over
// it; on any failure the temporary file goes and the destination is as it was.
template <class Fill>
void replace_with(const GuardedPath& destination, const struct stat* existing, Fill&& fill) {
  const std::string temporary = temporary_name(destination.name);
  const int dir = destination.dir.get();
  UniqueFd out(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.valid()) fail(errno);
  try {
    // An existing file keeps its permissions; a new one gets the usual ones under the umask.
    if (existing && S_ISREG(existing->st_mode) && ::fchmod(out.get(), existing->st_mode & 07777) != 0) fail(errno);
    fill(out.get());
    if (::fsync(out.get()) != 0) fail(errno);
    if (::renameat(dir, temporary.c_str(), dir, destination.name.c_str()) != 0) fail(errno);
  } catch (...) {
    ::unlinkat(dir, temporary.c_str(), 0);
    throw;
  }
  // The rename itself reaches the disk with the folder.
  const UniqueFd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
}

}  // namespace

void copy_file_atomically(const GuardedPath& source, const GuardedPath& destination) {
  const UniqueFd in = open_regular_file(source);
  struct stat from {};
  if (::fstat(in.get(), &from) != 0) fail(errno);

  struct stat existing {};
  const bool exists = ::fstatat(destination.dir.get(), destination.name.c_str(), &existing, 0) == 0;
  if (exists && existing.st_dev == from.st_dev && existing.st_ino == from.st_ino) return;
  replace_with(destination, exists ? &existing : nullptr, [&](int out) { copy_contents(in.get(), out); });
}

void replace_file_atomically(const GuardedPath& destination, std::span<const std::uint8_t> bytes) {
  struct stat existing {};
  const bool exists = ::fstatat(destination.dir.get(), destination.name.c_str(), &existing, 0) == 0;
  replace_with(destination, exists ? &existing : nullptr, [&](int out) { write_all(out, bytes); });
}

std::vector<std::string> recorded_spellings(std::string_view request, const std::filesystem::path& canonical,
                                            const std::filesystem::path& save_location) {
  std::vector<std::string> out;
  const auto add = [&out](std::string path) {
    if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  };
  add(std::string(request));
  add(canonical.string());
  const std::filesystem::path name = canonical.filename();
  if (!name.empty() && !save_location.empty()) {
    // Only a save location that is the capture's folder by another name: any other names another file.
    const std::optional<std::filesystem::path> folder = canonical_or_none(save_location / "");
    if (folder && *folder == canonical.parent_path()) add((save_location / name).string());
  }
  return out;
}

}  // namespace morvane
