#pragma once
// Programs the integration tests start (servers, players, ffmpeg, pactl): one way to launch a child without a
// shell, to end it, and to run one to its end and read what it wrote.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::test {

// A child's standard streams: a descriptor of ours to put there, or -1 for /dev/null.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts `argv` (looked up on PATH) with DISPLAY set when `display` is not empty. Every descriptor above 2 is
// closed in the child but `keep_fd`, so no child holds a pipe of the test open.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int keep_fd = -1,
                   ChildStreams streams = {}) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(streams.in >= 0 ? streams.in : devnull, 0);
    dup2(streams.out >= 0 ? streams.out : devnull, 1);
    dup2(streams.err >= 0 ? streams.err : devnull, 2);
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// SIGTERM, two seconds' grace, then SIGKILL; always reaped.
inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Which stream of a program `run_program` answers, and where the other goes.
enum class Captured {
  kOutput,                // standard output; standard error to /dev/null
  kOutputShowingErrors,   // standard output; standard error to the test's own (a failed decode says why)
  kErrors,                // standard error (what ffmpeg's filters print); standard output to /dev/null
};

// Runs a program to its end, standard input /dev/null; answers its exit status (-1 when it did not exit
// normally) and the captured stream.
inline std::pair<int, std::string> run_program(const std::vector<std::string>& argv,
                                               Captured captured = Captured::kOutput) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  ChildStreams streams;
  if (captured == Captured::kErrors) {
    streams.err = pipe_fds[1];
  } else {
    streams.out = pipe_fds[1];
    if (captured == Captured::kOutputShowingErrors) streams.err = 2;
  }
  pid_t pid = -1;
  try {
    pid = spawn(argv, "", -1, streams);
  } catch (...) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    throw;
  }
  close(pipe_fds[1]);
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace morvane::test
