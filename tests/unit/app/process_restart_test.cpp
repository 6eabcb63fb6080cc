// plugin:process|restart after an update: the history's last checkpoint, then the program named at
// start-up takes the process over with the same arguments. The restart runs in a child process of the
// test, which a stub program replaces; the stub writes down what it was given and what it found.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/process_plugin.hpp"
#include "unit/history/maintenance_fixture.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Scratch {
  Scratch() {
    std::string name = (fs::temp_directory_path() / "morvane-restart-XXXXXX").string();
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path = name;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

constexpr int kStubExitCode = 42;

// In the child: an app with history written since its last checkpoint, restarted through the plugin.
// Never returns: the exec replaces the process, or it ends with the code of what went wrong.
[[noreturn]] void restart_in_child(const fs::path& stub, const fs::path& before) {
  int code = 90;
  try {
    test::AppFixture fixture({"morvane", "--hidden", "two words", ""});
    test::HistoryApp history(fixture);
    history.add_captures({1, 2, 3});
    std::ofstream(before) << history.wal_bytes() << "\n";
    ::setenv("MORVANE_TEST_WAL", history.wal().c_str(), 1);  // for the stub: exec keeps the environment
    // Should the stub not start, the fallback runs this test program again: it must then run no test.
    ::setenv("GTEST_FILTER", "-*", 1);
    register_process_plugin(fixture.app, stub);
    auto reply = fixture.fake.shell.invoke("plugin:process|restart", Json::object(), "settings");
    code = 91;
    if (reply->wait(20'000)) {
      const auto text = reply->rejection();
      std::ofstream(before, std::ios::app) << (text ? *text : std::string("answered")) << "\n";
      code = 92;
    }
  } catch (...) {
  }
  _exit(code);
}

TEST(ProcessRestart, CheckpointsThenRunsTheInstalledProgramWithTheSameArguments) {
  Scratch dir;
  const fs::path stub = dir.path / "new build";
  const fs::path seen = dir.path / "seen";
  const fs::path before = dir.path / "before";
  // The stub measures the write-ahead log the restarted program finds: the checkpoint truncated it.
  {
    std::ofstream s(stub);
    s << "#!/bin/sh\n"
         "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
         "  wc -c < \"$MORVANE_TEST_WAL\"; } > '" << seen.string() << "'\n"
         "exit " << kStubExitCode << "\n";
  }
  fs::permissions(stub, fs::perms::owner_all);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) restart_in_child(stub, before);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  ASSERT_EQ(WEXITSTATUS(status), kStubExitCode) << "the stub did not run; the child wrote:\n" << read_text(before);
  EXPECT_GT(std::stoll(read_text(before)), 0) << "the history had nothing to checkpoint";
  EXPECT_EQ(read_text(seen), "[--hidden]\n[two words]\n[]\n0\n");
}

}  // namespace
}  // namespace morvane
