/*
 * Runs the audio recorder with real threads and the real clock against the fake platform and
 * checks what stop hands back. It covers which tracks survive, their raw file paths and start
 * instants, and how an unknown microphone id falls back to the default. It also checks that tracks
 * with no captured sound are deleted, and that a moved recorder left to its destructor closes its
 * streams but keeps its files.
 */
#include "record/audio_recorder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "../app/app_fixture.hpp"
#include "record/temp_files.hpp"
#include "record_test_util.hpp"
#include "stderr_capture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Real threads and the real clock on the fake platform; the microphone delivers sound, system audio nothing.
struct RecorderTest : ::testing::Test {
  test::AppFixture f;
  const std::vector<std::uint8_t> sound = fake::pcm_of(std::vector<float>(96, 0.25f));
  RecorderTest() {
    // Only microphone drains return data, so system audio stays silent and its track depends on
    // padding.
    f.fake.audio.drain = [this](AudioSource source, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
      if (source == AudioSource::kMicrophone) out.insert(out.end(), sound.begin(), sound.end());
    };
  }
  std::filesystem::path raw(const char* channel) {
    // Builds the raw file name the recorder is expected to use: the process id and channel name
    // under the recording temp dir.
    return recording_temp_dir(f.app) / ("morvane-rec-" + std::to_string(getpid()) + "-" + channel + ".pcm");
  }
  // Waits until both enabled streams are open (the threads are then in their loops).
  void wait_for_streams(int n) {
    // Polls the fake's open stream count for up to five seconds, then asserts the exact count.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.fake.audio.open_streams() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(f.fake.audio.open_streams(), n);
  }
};

TEST_F(RecorderTest, BothTracksSurviveWithTheirFilesAndStartInstants) {
  const auto before = std::chrono::steady_clock::now();
  AudioRecorder recorder = audio_recorder_start(f.app, true, true, std::string("gone"));
  ASSERT_TRUE(recorder.has_mic() && recorder.has_system());
  wait_for_streams(2);
  // Gives both threads time to capture before stopping.
  std::this_thread::sleep_for(60ms);
  const FinishedTracks tracks = recorder.stop();

  ASSERT_TRUE(tracks.mic && tracks.system);
  EXPECT_EQ(tracks.mic->path, raw("mic"));
  EXPECT_EQ(tracks.system->path, raw("system"));
  for (const auto* t : {&*tracks.mic, &*tracks.system}) {
    EXPECT_GE(t->started_at, before);
    EXPECT_LE(t->started_at, std::chrono::steady_clock::now());
    EXPECT_GT(std::filesystem::file_size(t->path), 0u);  // kept for the mux
  }
  // After stop, no stream is left open.
  EXPECT_EQ(f.fake.audio.open_streams(), 0);
  // The unknown device fell back to the default microphone; system audio never takes an id.
  std::vector<std::optional<std::string>> mic_ids;
  for (const auto& call : f.fake.audio.opens()) {
    if (call.source == AudioSource::kMicrophone) {
      mic_ids.push_back(call.device_id);
    } else {
      EXPECT_EQ(call.device_id, std::nullopt);
    }
  }
  // One open with the given id fails, then a second open with no id follows.
  EXPECT_EQ(mic_ids, (std::vector<std::optional<std::string>>{"gone", std::nullopt}));
}

TEST_F(RecorderTest, TracksThatCaptureNothingAreDeleted) {
  struct Case {
    const char* name;
    bool mic_fails_to_open;
    bool mic_silent;
  } cases[] = {
      {"microphone cannot be opened", true, false},
      {"microphone delivers nothing", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the open failure the previous case set.
    f.fake.audio.open_failure.clear();
    if (c.mic_fails_to_open) f.fake.audio.open_failure[AudioSource::kMicrophone] = "Access denied";
    if (c.mic_silent) f.fake.audio.drain = nullptr;
    test::StderrCapture err;
    AudioRecorder recorder = audio_recorder_start(f.app, true, true, std::nullopt);
    // A microphone that fails to open never adds a stream, so only the system stream is waited
    // for.
    wait_for_streams(c.mic_fails_to_open ? 1 : 2);
    std::this_thread::sleep_for(30ms);
    const FinishedTracks tracks = recorder.stop();
    EXPECT_FALSE(tracks.mic);
    EXPECT_FALSE(std::filesystem::exists(raw("mic")));
    ASSERT_TRUE(tracks.system);  // padded silence is a track
    EXPECT_EQ(err.contains("[audio] mic capture failed: Access denied"), c.mic_fails_to_open) << err.text();
    // Removes the system file so the next case does not inherit it.
    std::filesystem::remove(tracks.system->path);
  }
}

TEST_F(RecorderTest, OnlyEnabledSourcesRecord) {
  AudioRecorder recorder = audio_recorder_start(f.app, false, true, std::string("usb-mic"));
  EXPECT_FALSE(recorder.has_mic());
  wait_for_streams(1);
  const FinishedTracks tracks = recorder.stop();
  EXPECT_FALSE(tracks.mic);
  EXPECT_TRUE(tracks.system);
  // Only the system source is opened; the microphone id goes unused.
  EXPECT_EQ(f.fake.audio.opens().size(), 1u);
  // A second stop has nothing left to answer.
  const FinishedTracks again = recorder.stop();
  EXPECT_FALSE(again.mic || again.system);
}

TEST_F(RecorderTest, ReleasedWithoutStopJoinsAndLeavesTheFiles) {
  {
    AudioRecorder recorder = audio_recorder_start(f.app, true, true, std::nullopt);
    wait_for_streams(2);
    AudioRecorder moved = std::move(recorder);
    // The moved-from recorder reports no tracks.
    EXPECT_FALSE(recorder.has_mic() || recorder.has_system());
    EXPECT_TRUE(moved.has_mic() && moved.has_system());
  }
  // Leaving the scope destroyed the recorder without a stop: its streams are closed, yet both raw
  // files remain.
  EXPECT_EQ(f.fake.audio.open_streams(), 0);
  EXPECT_TRUE(std::filesystem::exists(raw("mic")));
  EXPECT_TRUE(std::filesystem::exists(raw("system")));
}

}  // namespace
}  // namespace morvane
