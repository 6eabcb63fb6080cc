// The benches' X-server wait probe reports a server that holds its clients: another client grabs the
// server for a while, and the probe's line must show that wait, whether it ended before the probe was
// stopped (by the end of its stdin) or was still going on when it was stopped (by SIGTERM).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "programs.hpp"
#include "x_server.hpp"

namespace morvane::test {
namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> fields_of(const std::string& line) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find_first_of(" \n", at), line.size());
    const std::string word = line.substr(at, end - at);
    if (const auto eq = word.find('='); eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

struct Case {
  const char* name;
  std::chrono::milliseconds grab;
  bool stop_during_grab;  // SIGTERM while the grab holds the probe's request; else stdin closed after it
};

class XWaitProbe : public ::testing::TestWithParam<Case> {};

TEST_P(XWaitProbe, ReportsTheWaitOfAServerGrab) {
  const Case& c = GetParam();
  XServer x("640x480x24", false);
  const std::string ready = ::testing::TempDir() + "x_wait_probe_ready_" + std::to_string(getpid());
  unlink(ready.c_str());
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t probe = spawn({X_WAIT_PROBE, "--ready-file", ready}, x.display, -1, {in[0], out[1], 2});
  close(in[0]);
  close(out[1]);
  struct stat st {};
  for (int i = 0; i < 500 && stat(ready.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(stat(ready.c_str(), &st), 0) << "the probe never got its first answer";

  xcb_connection_t* grabber = xcb_connect(x.display.c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(grabber));
  xcb_grab_server(grabber);
  std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));  // the grab holds now
  std::this_thread::sleep_for(c.grab);  // the fault under test: a server held this long
  if (c.stop_during_grab) kill(probe, SIGTERM);

  std::string line;
  char buf[4096];
  if (c.stop_during_grab) {
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
  }
  xcb_ungrab_server(grabber);
  std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
  xcb_disconnect(grabber);
  close(in[1]);
  if (!c.stop_during_grab) {
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = -1;
  waitpid(probe, &status, 0);
  unlink(ready.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  auto f = fields_of(line);
  ASSERT_EQ(line.rfind("x_wait ", 0), 0u) << line;
  // The probe's request goes out within a millisecond or so of the grab; half the grab leaves room for
  // a loaded machine and is still far above the threshold.
  const double grab_ms = static_cast<double>(c.grab.count());
  EXPECT_GE(std::atof(f["max_ms"].c_str()), grab_ms / 2) << line;
  EXPECT_GE(std::atoi(f["over"].c_str()), 1) << line;
  EXPECT_NE(f["long"], "-") << line;
  EXPECT_GT(std::atoi(f["requests"].c_str()), 0) << line;
}

INSTANTIATE_TEST_SUITE_P(Grabs, XWaitProbe,
                         ::testing::Values(Case{"EndedBeforeTheStop", 200ms, false},
                                           Case{"HeldAtTheStop", 150ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::test
