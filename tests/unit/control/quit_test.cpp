// The quit sequence's waited part (what the tray's Quit and SIGTERM run before the process ends): a running
// recording is stopped and saved first, as its Stop does, and the exit steps run after it.
#include "control/quit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "record/gif.hpp"
#include "unit/capture/capture_fixture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

struct QuitTest : test::CaptureFixture {};

TEST_F(QuitTest, ARunningGifIsSavedBeforeTheExitSteps) {
  ok("start_gif_capture");
  ok("complete_gif_capture", Json{{"monitorId", 1},
                                  {"rect", {{"x", 0}, {"y", 0}, {"width", 32}, {"height", 24}}},
                                  {"fps", 10},
                                  {"cursor", false},
                                  {"delayMs", 0},
                                  {"scalePct", 100}});
  ASSERT_TRUE(gif_session_active(app));
  const auto start = std::chrono::steady_clock::now();
  prepare_exit(app);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kRecordingFinishLimit);
  EXPECT_FALSE(gif_session_active(app));
  ASSERT_EQ(capture_files().size(), 1u);
  EXPECT_EQ(capture_files()[0].extension(), ".gif");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].capture_type, "gif");
}

}  // namespace
}  // namespace morvane
