/*
 * Tests log_line and log_format by capturing standard error. A non-empty tag is written as "[tag]
 * " before the text, an empty tag writes the text alone, and each call ends with exactly one
 * newline. The threaded test checks that each call's line arrives whole, never mixed with another
 * thread's.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stderr_capture.hpp"

namespace morvane {
namespace {

TEST(Log, ALineIsItsTagAndText) {
  const struct {
    std::function<void()> write;
    std::string line;
  } cases[] = {
      {[] { log_line("tray", "area capture failed: no display"); }, "[tray] area capture failed: no display\n"},
      {[] { log_line("", "task failed: unknown exception"); }, "task failed: unknown exception\n"},
      {[] { log_format("shell", "window %s: %u ms", "pin-1", 250u); }, "[shell] window pin-1: 250 ms\n"},
      {[] { log_format("", "%s", ""); }, "\n"},
  };
  for (const auto& c : cases) {
    test::StderrCapture err;
    c.write();
    EXPECT_EQ(err.text(), c.line);
  }
}

TEST(Log, LinesOfSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string filler(300, 'x');
  test::StderrCapture err;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &filler] {
      // The 300-byte filler makes each line long enough that any interleaving would show.
      for (int i = 0; i < kLines; ++i) log_line("t" + std::to_string(t), std::to_string(i) + " " + filler);
    });
  for (auto& thread : threads) thread.join();

  std::istringstream in(err.text());
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    const auto close = line.find("] ");
    ASSERT_TRUE(line.starts_with("[t") && close != std::string::npos) << line;
    const auto space = line.find(' ', close + 2);
    ASSERT_NE(space, std::string::npos) << line;
    EXPECT_EQ(line.substr(space + 1), filler) << line;
    // The key "[tN] i" is unique per line, so 8 × 200 = 1600 distinct keys shows that no line was
    // lost or merged.
    seen.insert(line.substr(0, space));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace morvane
