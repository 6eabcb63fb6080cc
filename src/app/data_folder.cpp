#include "app/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/unique_fd.hpp"

namespace morvane {

Result<> prepare_data_folder(const std::filesystem::path& folder) {
  if (Result<> made = create_private_folders(folder); !made.ok()) return made;
  // Opened without following a link, so the mode changed is the one of the folder that was checked.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return {};
    return Failure{"open folder " + folder.string(), os_error_text(errno)};
  }
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0) return Failure{"stat " + folder.string(), os_error_text(errno)};
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) return {};
  if (::fchmod(dir.get(), info.st_mode & 0700) != 0) return Failure{"chmod " + folder.string(), os_error_text(errno)};
  return {};
}

}  // namespace morvane
