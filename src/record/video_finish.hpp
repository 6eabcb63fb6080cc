#pragma once
// The end of a video recording, once its loop has stopped: the encoder and the audio are stopped in order,
// then the recording fails, is discarded or is saved into the captures folder and registered.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "record/audio_recorder.hpp"
#include "record/encoder.hpp"
#include "record/video_options.hpp"
#include "record/video_params.hpp"
#include "record/video_recording.hpp"

namespace morvane {

class App;

// What the loop hands to the finish.
struct RecordingRun {
  std::unique_ptr<Encoder> encoder;
  AudioRecorder audio;  // no tracks unless the options turned one on
  std::filesystem::path temp_video;
  std::filesystem::path kept_dir;  // where what cannot be saved is kept aside (kept_recordings_dir)
  std::optional<std::string> end_error;
  bool kept_failing = false;
  bool monitor_gone = false;  // the loop stopped because the region's monitor went away
  bool low_disk = false;  // the loop stopped because the temporary folder ran low
  std::uint32_t frames_accepted = 0;
  std::chrono::steady_clock::time_point loop_start{};
  Frame last_frame;
  VideoParams params;
  std::string ffmpeg;
};

// ok when saved or discarded by a cancel.
Result<> finish_video_recording(App& app, RecordingRun& run, const std::atomic<bool>& cancel,
                                const VideoOptions& options, const VideoSources& sources);

}  // namespace morvane
