/*
 * Both writers hand replace_file_at a callback that fills its temporary descriptor: copy_all from
 * the opened source, or write_all of the given bytes.
 */
#include "actions/capture_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace morvane {

namespace {

[[noreturn]] void fail(int error_number) { throw std::runtime_error(os_error_text(error_number)); }

}  // namespace

void copy_file_atomically(const GuardedPath& source, const GuardedPath& destination) {
  const UniqueFd in = open_regular_file(source);
  struct stat from {};
  if (::fstat(in.get(), &from) != 0) fail(errno);

  struct stat existing {};
  const bool exists = ::fstatat(destination.dir.get(), destination.name.c_str(), &existing, 0) == 0;
  // Same device and inode means the destination already is the source, perhaps under another name,
  // so it returns before replace_file_at runs.
  if (exists && existing.st_dev == from.st_dev && existing.st_ino == from.st_ino) return;
  replace_file_at(destination.dir.get(), destination.name, [&](int out) { copy_all(in.get(), out); });
}

void replace_file_atomically(const GuardedPath& destination, std::span<const std::uint8_t> bytes) {
  replace_file_at(destination.dir.get(), destination.name, [&](int out) { write_all(out, bytes); });
}

}  // namespace morvane
