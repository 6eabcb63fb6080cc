#include "base/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace morvane {
namespace {

ExitStatus sh(const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_silently("/bin/sh", args);
}

TEST(ExitStatus, Texts) {
  EXPECT_EQ(describe_exit_code(0), "exit code: 0");
  EXPECT_EQ(describe_exit_code(1), "exit code: 1");
  EXPECT_EQ(describe_exit_code(0x7fffffff), "exit code: 2147483647");
  EXPECT_EQ(describe_exit_code(0xC0000005), "exit code: 0xc0000005");
  EXPECT_EQ(sh("exit 3").describe(), "exit code: 3");
  EXPECT_TRUE(sh("exit 0").success());
  const auto killed = sh("kill -TERM $$");
  EXPECT_EQ(killed.kind, ExitStatus::Kind::kSignaled);
  EXPECT_EQ(killed.describe(), "signal: 15");
  EXPECT_FALSE(killed.success());
}

TEST(Spawn, FailuresCarryTheSystemText) {
  for (const char* program : {"/nonexistent/program", "morvane-no-such-program"}) {
    try {
      run_silently(program, {});
      FAIL() << program;
    } catch (const ProcessError& e) {
      EXPECT_STREQ(e.what(), "No such file or directory") << program;
    }
  }
  EXPECT_TRUE(run_silently("true", {}).success());  // a bare name is looked up on PATH
}

TEST(Spawn, ArgumentsAreNeverReadByAShell) {
  // One argument with spaces, quotes and a command substitution arrives unchanged.
  const std::string tricky = "a b \"c\" $(touch /tmp/morvane-should-not-exist) ; 'd'";
  EXPECT_TRUE(sh("[ \"$1\" = \"$2\" ] && [ $# -eq 2 ]", {tricky, tricky}).success());
  EXPECT_FALSE(access("/tmp/morvane-should-not-exist", F_OK) == 0);
}

TEST(Spawn, StandardStreamsAndDescriptors) {
  // Standard input and output are /dev/null.
  EXPECT_TRUE(sh("[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ]")
                  .success());
  // A descriptor of ours without close-on-exec is not inherited.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  EXPECT_TRUE(sh("[ ! -e /proc/$$/fd/$1 ]", {std::to_string(leaked)}).success());
  close(leaked);
}

TEST(Spawn, ChildGetsSigpipeBackAtItsDefault) {
  ignore_sigpipe();  // as the application does
  // SigIgn is a hexadecimal mask; SIGPIPE (13) is bit 12.
  EXPECT_TRUE(sh("m=$(sed -n 's/^SigIgn:\\s*//p' /proc/$$/status); [ $(( 0x$m & 0x1000 )) -eq 0 ]").success());
  // And a program writing into a closed pipe dies of it (status 128 + 13), as programs expect, instead of
  // failing with "Broken pipe".
  const auto run = run_capturing_error_output("/bin/sh", {"-c", "(yes; echo $? >&2) | head -c 1 > /dev/null"});
  EXPECT_EQ(run.error_output, "141\n");
}

TEST(Spawn, ErrorOutputIsCapturedWhole) {
  const auto run = run_capturing_error_output("/bin/sh", {"-c", "head -c 100000 /dev/zero | tr '\\0' x >&2; exit 2"});
  EXPECT_EQ(run.status.describe(), "exit code: 2");
  EXPECT_EQ(run.error_output, std::string(100000, 'x'));
}

TEST(Spawn, WorksWhileOurOwnStandardStreamsAreClosed) {
  // A pipe made now gets descriptors 0 and 1, which the child's set-up of its own streams would overwrite.
  std::fflush(stdout);
  const int saved_in = dup(0), saved_out = dup(1);
  close(0);
  close(1);
  CapturedRun run;
  try {
    run = run_capturing_error_output("/bin/sh", {"-c", "printf captured >&2"});
  } catch (...) {
  }
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  EXPECT_EQ(run.error_output, "captured");
}

TEST(Spawn, AnotherChildDoesNotHoldOurPipeOpen) {
  // A reader of its input ends at end of input even while a second child, started after it, still runs:
  // the second child must not have inherited the first one's input pipe.
  auto reader = ChildProcess::spawn({"/bin/cat", {}, ChildInput::kPipe, ChildErrorOutput::kNull});
  auto sleeper = ChildProcess::spawn({"/bin/sleep", {"5"}, ChildInput::kNull, ChildErrorOutput::kNull});
  UniqueFd input = reader.take_input();
  ASSERT_TRUE(input.valid());
  ASSERT_EQ(write_all(input.get(), "abc", 3), 0);
  input.reset();
  EXPECT_TRUE(reader.wait().success());
  int status = 0;
  EXPECT_EQ(waitpid(sleeper.pid(), &status, WNOHANG), 0);  // still running: cat did not wait for it
}

TEST(WriteAll, ReportsABrokenPipe) {
  ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const std::vector<char> data(1 << 20, 'x');
  EXPECT_EQ(write_all(fds[1], data.data(), data.size()), EPIPE);
  close(fds[1]);
  EXPECT_EQ(errno_text(EPIPE), "Broken pipe");
}

}  // namespace
}  // namespace morvane
