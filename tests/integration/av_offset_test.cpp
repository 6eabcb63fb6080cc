// A video with system audio on a real X server and a real PulseAudio server, recorded through the real
// commands: a click written into an open playback stream and a white flash painted at the same instant
// must both come out in the muxed file, on one timeline. The click is heard once the null sink plays it,
// which the server says is the click stream's buffer plus sink latency, read just before the write (a
// millisecond or two on the sink this test uses, below). The click must land within 60 ms of that play
// time, which also fails a track start taken from timing measured before the server had queued anything
// for the stream (+1 s).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <regex>
#include <thread>

#include "platform/linux/pulse_audio.hpp"
#include "flash_and_tone.hpp"
#include "pulse_server.hpp"
#include "record/temp_files.hpp"
#include "record/video_session.hpp"
#include "recording_fixture.hpp"
#include "unit/record/record_test_util.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kSide = 160;  // the flash window, at (0, 0), black until the click

struct AvOffsetTest : test::RecordingFixture {
  static inline test::XServer* x = nullptr;
  static inline test::PulseServer* pulse_server = nullptr;
  static inline PulseAudioCapture* pulse = nullptr;  // outlives every fixture's app
  static inline pid_t keep_awake = -1;
  static void SetUpTestSuite() {
    x = new test::XServer("640x480x24", false);
    // Without rewinds: an idle null sink renders far ahead, and when a new stream starts it rewinds and
    // plays that stream's first samples at once, so neither the server's latency figure at the write nor
    // any other figure the test can read says when the click was played (the recorded click then followed
    // that figure less 50 to 75 ms). A sink that cannot rewind plays each sample when its latency says, as a
    // sound card with a fixed buffer does.
    pulse_server = new test::PulseServer("norewinds=1");
    pulse = new PulseAudioCapture("Morvane tests");
    // An idle null sink renders in blocks of up to two seconds; a stream of silence keeps it rendering in
    // small blocks, as a sound card does.
    keep_awake = pulse_server->play(std::vector<float>(2 * 48000 * 240, 0.0f), "speakers");
  }
  static void TearDownTestSuite() {
    test::stop(keep_awake);
    delete pulse;
    delete pulse_server;
    delete x;
  }

  AvOffsetTest() : RecordingFixture(x->display) { f.app.platform().audio = pulse; }
};

TEST_F(AvOffsetTest, AFlashAndAClickAtTheSameInstantStayTogetherInTheFile) {
  test::FlashWindow flash_window(x->display, kSide);

  test::StreamPlayer player(*pulse_server, "speakers", "morvane-click");
  ASSERT_TRUE(player.connected()) << "the click's player did not connect";
  const std::uint32_t monitor_id = screen.monitors().at(0).id;
  call_ok("start_video_capture");
  call_ok("complete_video_capture",
          Json{{"monitorId", monitor_id},
               {"rect", {{"x", 0}, {"y", 0}, {"width", kSide}, {"height", kSide}}},
               {"opts", {{"fps", 60}, {"captureCursor", false}, {"delayMs", 0}, {"scalePct", 100},
                         {"container", "mkv"}, {"codec", "x264"}, {"bitrateKbps", 0}, {"crf", 23},
                         {"systemEnabled", true}, {"micEnabled", false}}}});
  const std::filesystem::path temp = private_temp_dir_path(f.fake.desktop.temp);
  ASSERT_TRUE(wait_until_encoding(temp));
  std::this_thread::sleep_for(1s);  // a second of black and silence before the click: part of the recording

  // A 30 ms burst at 1 kHz and the flash, at the same instant.
  const std::vector<float> click = test::stereo_sine(1000, 0.8f, 0.03);
  const std::optional<double> played_after = player.latency();
  std::printf("[a/v] the click's stream plays %.1f ms after it is written\n", played_after.value_or(-1) * 1000);
  ASSERT_TRUE(player.play(click));
  flash_window.paint(true);
  std::this_thread::sleep_for(1s);  // the flash stays on screen for a second of recording
  call_ok("stop_video_recording", {{"save", true}});
  ASSERT_TRUE(wait_for([this] { return !video_session_active(f.app); }, 120s));
  const std::vector<std::filesystem::path> files = saved_without_notices();
  ASSERT_EQ(files.size(), 1u);
  const Json probe = test::ffprobe(files[0]);
  ASSERT_EQ(probe["streams"].size(), 2u) << probe.dump();
  EXPECT_EQ(probe["streams"][1].value("codec_type", ""), "audio");
  const std::vector<double> flashes = test::flash_times(files[0]);
  const std::vector<double> clicks = test::sound_times(files[0], 0);
  ASSERT_FALSE(flashes.empty()) << "no white frame in the video";
  ASSERT_FALSE(clicks.empty()) << "no click in the audio";
  const double* flash = &flashes.front();
  const double* sound = &clicks.front();
  const double offset = *sound - *flash;  // positive: the sound comes after the picture
  std::printf("[a/v] flash at %.3f s, click at %.3f s: audio %+.1f ms from the video\n", *flash, *sound,
              offset * 1000);
  ASSERT_TRUE(played_after) << "pactl gave no latency for the click's stream";
  std::printf("[a/v] less the click stream's latency: %+.1f ms\n", (offset - *played_after) * 1000);
  EXPECT_LT(std::abs(offset - *played_after), 0.06);
  // The temporary video and its raw track are gone.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(temp, ec))
    ADD_FAILURE() << "left in the temporary folder: " << e.path();
}

}  // namespace
}  // namespace morvane
