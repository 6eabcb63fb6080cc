#pragma once
// Child processes, plain POSIX: posix_spawn with an argument vector (never a shell), every pipe
// close-on-exec, standard output always discarded, standard input /dev/null unless the child reads from a
// pipe of ours, SIGPIPE back at its default in the child, no descriptor of ours above 2 inherited.
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace morvane {

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

// Writes all of `data`, going on after partial writes and retrying interrupted ones. Answers the errno of
// the failure, 0 on success; a write that accepts no bytes is reported as -1 ("failed to write whole buffer").
int write_all(int fd, const void* data, std::size_t size);

// Reads up to `size` bytes, retrying interrupted reads: the byte count, 0 at end of input, -1 on error.
long read_some(int fd, void* data, std::size_t size);

// How a child ended.
struct ExitStatus {
  enum class Kind { kUnknown = 0, kExited, kSignaled };
  Kind kind = Kind::kUnknown;
  int code = 0;    // exit code when kExited
  int signal = 0;  // signal number when kSignaled

  bool success() const { return kind == Kind::kExited && code == 0; }
  // "exit code: 1", "signal: 9".
  std::string describe() const;
};

// "exit code: " + the code in decimal, or in hexadecimal with "0x" when its top bit is set (the form for
// status words wider than a POSIX exit code).
std::string describe_exit_code(std::uint32_t code);

// Thrown when a child cannot be started or waited for; what() is the system's error text.
class ProcessError : public std::runtime_error {
 public:
  explicit ProcessError(const std::string& cause) : std::runtime_error(cause) {}
};

enum class ChildInput { kNull = 1, kPipe };
enum class ChildErrorOutput { kNull = 1, kPipe };

struct SpawnSpec {
  std::string program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;
  ChildInput input = ChildInput::kNull;
  ChildErrorOutput error_output = ChildErrorOutput::kNull;
};

class ChildProcess {
 public:
  // Starts the program; throws ProcessError with the system's error text.
  static ChildProcess spawn(const SpawnSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that was never waited for was abandoned (an error path): its pipes are closed, it is killed
  // and reaped, so it neither lingers nor stays a zombie.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The write end of the child's standard input (ChildInput::kPipe); empty once taken.
  UniqueFd take_input() { return std::move(input_); }
  // The read end of the child's error output (ChildErrorOutput::kPipe); empty once taken.
  UniqueFd take_error_output() { return std::move(error_output_); }

  // Waits for the child to end (interrupted waits are retried); throws ProcessError. `usage`, when given,
  // receives the child's resource use.
  ExitStatus wait(struct rusage* usage = nullptr);

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd error_output_;
};

// Runs a program with standard input, output and error output on /dev/null and waits for it. A start or
// wait failure throws ProcessError.
ExitStatus run_silently(const std::string& program, const std::vector<std::string>& args);

struct CapturedRun {
  ExitStatus status;
  std::string error_output;  // the raw bytes
};
// Runs a program with its error output captured whole (standard input and output on /dev/null).
CapturedRun run_capturing_error_output(const std::string& program, const std::vector<std::string>& args);

// The application never dies of a write to a pipe whose reader has gone: the write fails with EPIPE
// instead. Called once by the entry point; children get SIGPIPE back at its default.
void ignore_sigpipe();

// The folder that holds the running executable; nullopt when the system cannot tell.
std::optional<std::filesystem::path> executable_dir();

}  // namespace morvane
