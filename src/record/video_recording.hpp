#pragma once
// The body of a video recording thread: the start checks and countdown, then the frame loop that grabs the
// region at the frame rate and offers every frame to the encoder without waiting; the finish
// (record/video_finish.hpp) stops the encoder and the audio, decides between failure, discard and save,
// and registers the file.
// Devices, clocks and the audio come in through VideoSources, so tests can script each one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_types.hpp"
#include "app/sessions.hpp"
#include "base/loop_clock.hpp"
#include "base/result.hpp"
#include "base/image.hpp"
#include "base/timestamp.hpp"
#include "platform/screen.hpp"
#include "record/audio_recorder.hpp"
#include "record/encoder.hpp"
#include "record/video_options.hpp"
#include "record/video_params.hpp"

namespace morvane {

class App;

inline constexpr const char* kLowDiskWarning =
    "Recording stopped: running low on disk space. What was captured has been saved.";
// A recording the low-disk check stopped whose save failed: the failure's text follows, with where the
// recording is kept.
inline constexpr const char* kLowDiskNotSavedStep = "recording stopped: running low on disk space, and it could not be saved";
inline constexpr const char* kKeptFailingWarning =
    "Recording stopped: screen capture kept failing. What was captured has been saved.";
inline constexpr const char* kMonitorGoneWarning =
    "Recording stopped: its monitor was disconnected. What was captured has been saved.";
inline constexpr const char* kMicMissingWarning =
    "Microphone captured no audio — that track is missing from the recording.";
inline constexpr const char* kSystemMissingWarning =
    "System audio captured no sound — that track is missing from the recording.";

// What one run measured, for the benchmark.
struct VideoLoopStats {
  std::vector<std::int64_t> pass_interval_ns;  // from one pass's start to the next one's
  std::vector<std::int64_t> grab_ns;           // grab, padding and cursor of each successful pass
  std::vector<std::int64_t> wake_late_ns;      // per pass, how long after its deadline its sleep returned; -1: none
  std::vector<std::int64_t> dropped_at_ns;     // when the pass of each dropped frame began, from the loop's start
  std::uint64_t passes = 0;
  std::uint64_t frames_dropped = 0;  // offered to a full queue
  std::uint64_t buffers_made_on_clock = 0;  // frame buffers the pool had to make once the clock ran
  std::int64_t encoder_start_ns = 0;  // from starting ffmpeg until it read its input (or the wait gave up)
  bool encoder_reading = false;      // it did read within the wait
  std::optional<std::chrono::steady_clock::time_point> loop_start;
  // When the video's first frame was grabbed: its time 0.
  std::optional<std::chrono::steady_clock::time_point> first_grabbed;
  // When the writer had handed ffmpeg the whole first frame.
  std::optional<std::chrono::steady_clock::time_point> first_written;
  // When the surviving tracks' streams started (their mux offsets are measured from first_grabbed).
  std::optional<std::chrono::steady_clock::time_point> mic_started;
  std::optional<std::chrono::steady_clock::time_point> system_started;
  std::optional<std::filesystem::path> saved;
  double encoder_cpu_s = 0;  // ffmpeg's user + system time
};

struct VideoSources {
  std::function<std::vector<MonitorDesc>()> monitors;
  std::function<std::unique_ptr<ScreenGrabber>()> open_grabber;
  std::function<std::optional<std::uint64_t>()> temp_free_bytes;
  std::function<std::filesystem::path()> temp_dir;
  std::function<std::string()> ffmpeg;
  std::function<bool(const std::string& ffmpeg)> hardware_available;
  // Starts the tracks the options turn on (audio_recorder_start in the app). Null: nothing to record. A track
  // that cannot open is simply absent when the recorder is stopped.
  std::function<AudioRecorder(const VideoOptions& options)> start_audio;
  // Paints the pointer into a frame whose top-left corner is at (x, y) on the virtual desktop (draw_cursor
  // in the app). Null: the pointer is not drawn.
  std::function<void(ScreenPixels& frame, std::int32_t x, std::int32_t y)> draw_cursor;
  // Readies what draw_cursor needs (its display connection), on the recording thread before the clock
  // starts, so that the first frame with the pointer costs no more than the next. Null: nothing to ready.
  std::function<void()> prepare_cursor;
  std::function<Instant()> wall_clock;
  LoopClock* clock = nullptr;
  VideoLoopStats* stats = nullptr;
};

// The real devices of the application.
VideoSources platform_video_sources(App& app, LoopClock& clock);

// The whole recording; ok when saved, cancelled, or stopped during the countdown.
Result<> run_video_recording(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const VideoOptions& options,
                             const VideoSession& flags, const VideoSources& sources);

}  // namespace morvane
