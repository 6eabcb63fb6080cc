/*
 * Starts child processes with posix_spawn and reaps them. Standard input and standard error go
 * either to /dev/null or to pipes the parent keeps, and standard output always goes to /dev/null.
 * ChildProcess owns the child's pid and the parent's pipe ends; wait() reaps the child, and the
 * destructor kills and reaps a child that was never waited for. run_silently and
 * run_capturing_error_output are spawn followed by wait. Helpers retry reads and writes on EINTR
 * and turn error numbers into text.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace morvane {

// GNU strerror_r may return a static string instead of filling buf, so its return value is used
// rather than buf.
std::string errno_text(int error) {
  char buf[256] = {};
  return std::string(strerror_r(error, buf, sizeof buf));  // the GNU form answers the text
}

// Returns 0 once all bytes are written, the errno of a failed write, or -1 if write returned 0.
// Partial writes continue from where they stopped.
int write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Returns the byte count, 0 at end of input, or -1 with errno set for any error other than EINTR.
long read_some(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::string describe_exit_code(std::uint32_t code) {
  // Codes with the top bit set are shown in hex, for example "exit code: 0x80000003". Other codes
  // are shown in decimal.
  if (code & 0x80000000u) {
    char buf[32] = {};
    std::snprintf(buf, sizeof buf, "0x%x", code);
    return std::string("exit code: ") + buf;
  }
  return "exit code: " + std::to_string(code);
}

std::string ExitStatus::describe() const {
  switch (kind) {
    case Kind::kExited: return describe_exit_code(static_cast<std::uint32_t>(code));
    case Kind::kSignaled: return "signal: " + std::to_string(signal);
    // An ExitStatus with neither kind set, as wait leaves it when the status is neither an exit
    // nor a signal, ends here.
    default: return "unknown status";
  }
}

namespace {

// RAII for the spawn attribute objects, so every early return frees them.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() { posix_spawnattr_init(&attr); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// A pipe end numbered 0 to 2 (when our own standard streams are closed) would be overwritten by the
// child's standard-stream set-up before it is moved into place: keep every end above 2.
UniqueFd above_standard_streams(int fd) {
  UniqueFd owned(fd);
  if (fd > 2) return owned;
  // F_DUPFD_CLOEXEC picks the lowest free descriptor at or above 3 and keeps close-on-exec. The
  // low original stays with `owned`.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw ProcessError(errno_text(errno));
  return UniqueFd(moved);
}

void make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's ends out of any child. In this child, the dup2 file actions give
  // descriptors 0 and 2 without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError(errno_text(errno));
  read_end = above_standard_streams(fds[0]);
  write_end = above_standard_streams(fds[1]);
}

// posix_spawn functions return an error number instead of setting errno.
void check(int rc) {
  if (rc != 0) throw ProcessError(errno_text(rc));
}

}  // namespace

ChildProcess ChildProcess::spawn(const SpawnSpec& spec) {
  UniqueFd input_read, input_write, error_read, error_write;
  if (spec.input == ChildInput::kPipe) make_pipe(input_read, input_write);
  if (spec.error_output == ChildErrorOutput::kPipe) make_pipe(error_read, error_write);

  SpawnActions fa;
  if (spec.input == ChildInput::kPipe)
    check(posix_spawn_file_actions_adddup2(&fa.actions, input_read.get(), 0));
  else
    check(posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0));
  // File actions run in order in the child. Standard output always goes to /dev/null.
  check(posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0));
  if (spec.error_output == ChildErrorOutput::kPipe)
    check(posix_spawn_file_actions_adddup2(&fa.actions, error_write.get(), 2));
  else
    check(posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0));
  // Descriptors that some library opened without close-on-exec stay ours as well.
  check(posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3));

  SpawnAttributes sa;
  sigset_t defaults;
  sigemptyset(&defaults);
  // SIGPIPE is reset to its default because an ignored disposition survives exec, and
  // ignore_sigpipe sets that in this process. The mask is emptied so the child starts with no
  // blocked signals.
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  check(posix_spawnattr_setsigdefault(&sa.attr, &defaults));
  check(posix_spawnattr_setsigmask(&sa.attr, &no_mask));
  check(posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  // argv[0] is the program as given, and the array ends with a null pointer.
  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // A bare name is looked up on PATH; anything with a slash is run as given.
  const bool bare = spec.program.find('/') == std::string::npos;
  const int rc = bare ? posix_spawnp(&pid, spec.program.c_str(), &fa.actions, &sa.attr, argv.data(), environ)
                      : posix_spawn(&pid, spec.program.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
  if (rc != 0) throw ProcessError(errno_text(rc));

  ChildProcess child;
  child.pid_ = pid;
  child.input_ = std::move(input_write);
  child.error_output_ = std::move(error_read);
  return child;  // the child's ends close here, in the parent
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), input_(std::move(other.input_)), error_output_(std::move(other.error_output_)) {
  // A pid of -1 makes the moved-from object's destructor and wait treat it as having no child.
  other.pid_ = -1;
}

// The pipes are closed first, then the child is killed and reaped, so a child that was never
// waited for does not remain as a zombie.
ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  input_.reset();
  error_output_.reset();
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

ExitStatus ChildProcess::wait(struct rusage* usage) {
  if (pid_ <= 0) throw ProcessError("no child to wait for");
  int status = 0;
  for (;;) {
    // wait4 also fills `usage` when it is not null. Any return other than the pid or EINTR is
    // raised, with ECHILD standing in when errno does not apply.
    const pid_t r = ::wait4(pid_, &status, 0, usage);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    throw ProcessError(errno_text(r < 0 ? errno : ECHILD));
  }
  // Clearing the pid keeps the destructor from signalling a pid that was already reaped.
  pid_ = -1;
  ExitStatus out;
  if (WIFEXITED(status)) {
    out.kind = ExitStatus::Kind::kExited;
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.kind = ExitStatus::Kind::kSignaled;
    out.signal = WTERMSIG(status);
  }
  return out;
}

ExitStatus run_silently(const std::string& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn({program, args, ChildInput::kNull, ChildErrorOutput::kNull});
  return child.wait();
}

CapturedRun run_capturing_error_output(const std::string& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn({program, args, ChildInput::kNull, ChildErrorOutput::kPipe});
  // Standard error is read to its end before waiting. A child that fills the pipe would block
  // while the parent sat in wait. A read error also ends the loop.
  UniqueFd err = child.take_error_output();
  CapturedRun out;
  char buf[4096];
  for (;;) {
    const long n = read_some(err.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.error_output.append(buf, static_cast<std::size_t>(n));
  }
  err.reset();
  out.status = child.wait();
  return out;
}

// Process-wide: a write to a pipe with no reader then fails with EPIPE instead of ending the
// process.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // /proc/self/exe is a Linux link to the running binary. If it cannot be read, the result is
  // nullopt.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace morvane
