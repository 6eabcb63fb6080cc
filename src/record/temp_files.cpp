/*
 * Names the temporary recording and track files, creates and checks the per-user private folder
 * that holds them, creates temporary files without following symlinks, reports free space, and
 * moves unsaved recordings to names nothing else reuses. At start-up, recover_and_sweep_recordings
 * ties these together. It first keeps aside every non-empty leftover of a run that is no longer
 * running, then deletes what remains past the stale age. Keeping must come before the sweep, or an
 * ended run's hour-old recording would be deleted instead of kept.
 */
#include "record/temp_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "app/app.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

namespace morvane {

// For pid 4321 and "mkv" this gives "morvane-rec-4321.mkv"; the digits right after the prefix are
// what keep_recordings_of_ended_runs reads back as the owning pid.
std::string temp_recording_name(pid_t pid, std::string_view extension) {
  return std::string(kTempRecordingPrefix) + std::to_string(pid) + "." + std::string(extension);
}

// For pid 4321 and the mic this gives "morvane-rec-4321-mic.aac"; the pid digits end at the '-',
// so "-mic.aac" becomes the kept file's suffix.
std::string temp_audio_track_name(pid_t pid, AudioTrackKind track, std::string_view extension) {
  return std::string(kTempRecordingPrefix) + std::to_string(pid) + "-" +
         (track == AudioTrackKind::kMic ? "mic" : "system") + "." + std::string(extension);
}

std::filesystem::path system_temp_dir() {
  // The same rule as the desktop layer's temporary folder ($TMPDIR, else /tmp), so the sweep looks where the
  // recorders write.
  const char* env = std::getenv("TMPDIR");
  // An empty $TMPDIR counts as unset.
  std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::path("/tmp");
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  // A relative $TMPDIR is resolved against the working directory; if that fails, /tmp is used
  // rather than a relative path.
  return ec ? std::filesystem::path("/tmp") : abs.lexically_normal();
}

std::filesystem::path private_temp_dir_path(const std::filesystem::path& base) {
  // The effective uid is used, the same uid the ownership checks compare against.
  return base / ("morvane-" + std::to_string(::geteuid()));
}

std::filesystem::path ensure_private_temp_dir(const std::filesystem::path& base) {
  const auto dir = private_temp_dir_path(base);
  auto fail = [&dir](const std::string& cause) -> std::runtime_error {
    return std::runtime_error("temporary folder failed: " + dir.string() + ": " + cause);
  };
  // EEXIST is accepted because an earlier run leaves the folder; whatever is there is judged below
  // through the descriptor, not the name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw fail(errno_text(errno));
  // O_NOFOLLOW refuses a symlink planted under our name; the checks then run on what was opened.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) throw fail(errno == ELOOP ? "is a symlink" : errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw fail(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) throw fail("not a folder");
  // A folder someone else created under our name is refused, not adopted.
  if (st.st_uid != ::geteuid()) throw fail("owned by another user (uid " + std::to_string(st.st_uid) + ")");
  // fchmod acts on the opened folder, the one already checked; for example a 0755 folder is
  // narrowed to 0700, and one already 0700 is left alone.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) throw fail(errno_text(errno));
  return dir;
}

std::filesystem::path recording_temp_dir(App& app) {
  // If the path cannot be made absolute, it is used as given.
  std::filesystem::path base = app.platform().desktop ? app.platform().desktop->temp_dir() : system_temp_dir();
  std::error_code ec;
  auto abs = std::filesystem::absolute(base, ec);
  return ensure_private_temp_dir(ec ? base : abs);
}

UniqueFd create_temp_file(const std::filesystem::path& path, mode_t mode) {
  // O_TRUNC empties a same-named leftover, so a new recording never appends to an old one.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid())
    throw std::runtime_error("create " + path.string() + " failed: " +
                             (errno == ELOOP ? std::string("is a symlink") : errno_text(errno)));
  return fd;
}

std::optional<std::uint64_t> temp_free_bytes(const std::filesystem::path& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  // Both fields are widened before multiplying so the product cannot overflow a narrower type;
  // f_bavail counts only blocks an unprivileged user may take.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

std::filesystem::path kept_recordings_dir(App& app) {
  const std::optional<std::filesystem::path> data = app.data_dir();
  // An empty path tells keep_unsaved_recording to leave files in their own folder.
  if (!data) return {};
  const std::filesystem::path dir = *data / "kept-recordings";
  std::error_code ec;
  // This error is ignored; a missing data folder surfaces as the mkdir failure below.
  std::filesystem::create_directories(*data, ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    log_line("recording", "the kept recordings' folder " + dir.string() + " could not be made: " + errno_text(errno));
    return {};
  }
  return dir;
}

std::filesystem::path keep_unsaved_recording(const std::filesystem::path& file, const std::filesystem::path& kept_dir,
                                             Instant at, std::string_view suffix) {
  // For pid 4321 and at.unix_seconds 1000, the first candidate is "morvane-kept-4321-1000.mkv",
  // and then "morvane-kept-4321-1000-2.mkv" and so on.
  const std::string stem = "morvane-kept-" + std::to_string(::getpid()) + "-" + std::to_string(at.unix_seconds);
  const std::filesystem::path folder = kept_dir.empty() ? file.parent_path() : kept_dir;
  try {
    // Up to 100 numbered names are tried; after the last one fails, the file stays where it is.
    for (int n = 1; n <= 100; ++n) {
      const std::filesystem::path kept =
          folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + std::string(suffix));
      if (move_file_new(file, kept)) return kept;
    }
  } catch (const std::exception& e) {
    // The recording stays under its temporary name, which is returned for the caller to report.
    log_line("recording", file.string() + " not kept under a new name: " + e.what());
  }
  // Answering the unchanged path is how callers tell that no move happened.
  return file;
}

void sweep_stale_recordings(const std::filesystem::path& dir, std::chrono::system_clock::time_point now) {
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) return;
  struct stat dir_st {};
  // Ownership is checked on the opened folder, so a folder swapped in after the open is never
  // listed.
  if (::fstat(dir_fd.get(), &dir_st) != 0 || dir_st.st_uid != ::geteuid()) return;

  // closedir closes the descriptor given to fdopendir, so a copy is listed while dir_fd stays open
  // for fstatat and unlinkat.
  const int list_fd = ::dup(dir_fd.get());  // fdopendir owns what it is given
  if (list_fd < 0) return;
  DIR* listing = ::fdopendir(list_fd);
  if (!listing) {
    ::close(list_fd);
    return;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) break;  // the end, or an unreadable listing: either way the sweep is over
    const std::string_view name(entry->d_name);
    if (name.size() < kTempRecordingPrefix.size() || name.substr(0, kTempRecordingPrefix.size()) != kTempRecordingPrefix)
      continue;
    if (!utf8::is_valid(name)) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW stats a symlink itself, so its target's age and kind never decide
    // anything.
    if (::fstatat(dir_fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A modification time after now, for example after a clock change, leaves the file alone.
    if (modified > now) continue;
    // A file exactly kStaleRecordingAge old stays; only a strictly greater age is removed.
    if (now - modified <= kStaleRecordingAge) continue;
    (void)::unlinkat(dir_fd.get(), entry->d_name, 0);
  }
  ::closedir(listing);
}

namespace {

// Whether `pid` is a running copy of this program (single instance: only an earlier run's pid could be).
bool is_running_copy(pid_t pid) {
  // This run's own pid always counts as running.
  if (pid == ::getpid()) return true;
  // ESRCH means no such process; EPERM means it exists but is not ours, so it is judged further.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::error_code ec, own_ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  const auto own = std::filesystem::read_symlink("/proc/self/exe", own_ec);
  // A process we may not inspect is not judged ended: its files stay for the sweep's hour.
  if (ec) return ec != std::errc::no_such_file_or_directory;
  // The executable links must match; if our own link cannot be read, the other pid is judged ended
  // and its files are kept.
  return !own_ec && exe == own;
}

}  // namespace

std::vector<std::filesystem::path> keep_recordings_of_ended_runs(const std::filesystem::path& dir,
                                                                 const std::filesystem::path& kept_dir, Instant at) {
  std::vector<std::filesystem::path> kept;
  struct stat dir_st {};
  // lstat refuses a symlinked folder as well as one owned by another user.
  if (::lstat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode) || dir_st.st_uid != ::geteuid()) return kept;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kTempRecordingPrefix) || !utf8::is_valid(name)) continue;
    const std::size_t digits_end = name.find_first_not_of("0123456789", kTempRecordingPrefix.size());
    // The pid must be 1 to 9 digits followed by a suffix; nine digits fit a pid_t. For
    // "morvane-rec-4321-mic.aac", digits_end points at the '-' and the pid has 4 digits.
    if (digits_end == kTempRecordingPrefix.size() || digits_end == std::string::npos || digits_end - kTempRecordingPrefix.size() > 9)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(kTempRecordingPrefix.size(), digits_end - kTempRecordingPrefix.size())));
    struct stat st {};
    // Only regular files of pids that are not running copies are taken.
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || is_running_copy(pid)) continue;
    // An empty leftover holds nothing to keep, so it is deleted.
    if (st.st_size == 0) {
      (void)::unlink(entry.path().c_str());
      continue;
    }
    // The suffix after the digits, such as ".mkv" or "-mic.aac", is carried over so each kept file
    // keeps its kind.
    const std::filesystem::path now_at = keep_unsaved_recording(entry.path(), kept_dir, at, name.substr(digits_end));
    // A file whose move failed is not reported as kept.
    if (now_at != entry.path()) kept.push_back(now_at);
  }
  return kept;
}

void recover_and_sweep_recordings(App& app) {
  const std::filesystem::path dir = private_temp_dir_path(system_temp_dir());
  const std::vector<std::filesystem::path> kept = keep_recordings_of_ended_runs(dir, kept_recordings_dir(app), now_instant());
  if (!kept.empty()) {
    std::string where;
    for (const auto& path : kept) where += (where.empty() ? "" : ", ") + path.string();
    log_line("recording", "kept what a recording left when Morvane ended during it: " + where);
    if (app.platform().desktop)
      (void)app.platform().desktop->notify("Recording kept",
                                           "Morvane ended during a recording; what it recorded is kept at " + where);
  }
  // The sweep runs on the wall clock because file modification times are wall-clock times.
  sweep_stale_recordings(dir, std::chrono::system_clock::now());
}

}  // namespace morvane
