#pragma once
// The audio tracks of one video recording: a thread per enabled source capturing into its track file in
// the private temporary folder ("morvane-rec-<pid>-mic.aac", "...-system.aac", compressed as it comes by
// an ffmpeg child per track; without an encoder program the raw track format, "....pcm": stereo f32le
// 48 kHz, no header), one shared stop flag, and what survives when they are joined.
//
// Use from the recording thread:
//   auto audio = audio_recorder_start(app, opts.mic_enabled, opts.system_enabled, mic_device, ffmpeg);
//   ...frames...
//   audio.request_stop();                      // first step of the finish: tracks end while ffmpeg drains
//   FinishedTracks tracks = audio.stop();      // after the encoder has exited: joins mic, then system
//   an enabled track that is absent gets the finish's "... that track is missing ..." warning;
//   offset of a track = (track.started_at - video start) in seconds, for build_mux_args.
// The raw files of surviving tracks are the caller's to delete after the mux; a track that did not survive
// has had its file deleted already. A recorder destroyed without `stop` (ffmpeg's wait failed) stops and
// joins its threads and leaves their files where they are.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio.hpp"
#include "record/audio_track.hpp"

namespace morvane {

class App;

// A track that ended normally with bytes in its file and a stream that started.
struct FinishedTrack {
  std::filesystem::path path;
  std::chrono::steady_clock::time_point started_at;  // the capture instant of its first byte (AudioStartSlot)
};

struct FinishedTracks {
  std::optional<FinishedTrack> mic;
  std::optional<FinishedTrack> system;
};

// A running track. `bytes` is filled by the thread when it ends normally (0 after a setup failure).
struct AudioTrack {
  AudioSource source = AudioSource::kMicrophone;
  std::filesystem::path path;
  std::shared_ptr<AudioStartSlot> start = std::make_shared<AudioStartSlot>();
  std::shared_ptr<std::atomic<bool>> ended_normally = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::thread thread;  // not joinable when the thread could not be started
};

class AudioRecorder {
 public:
  AudioRecorder() = default;
  AudioRecorder(AudioRecorder&& other) noexcept;
  AudioRecorder& operator=(AudioRecorder&&) noexcept;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;
  ~AudioRecorder();

  // Tells every track to end after its current pass; never waits.
  void request_stop();
  // Sets the stop flag, joins the microphone track, then the system track, and answers what survived.
  // Call once; later calls answer nothing.
  FinishedTracks stop();

  bool has_mic() const { return mic_.has_value(); }
  bool has_system() const { return system_.has_value(); }

 private:
  friend AudioRecorder audio_recorder_start(App&, bool, bool, std::optional<std::string>, const std::string&, LoopClock&);
  void join_all();
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<AudioTrack> mic_;
  std::optional<AudioTrack> system_;
};

// Starts a track for each source that is on; `mic_device` is already resolved (the options' "micDevice",
// else the setting), nullopt or an unknown id meaning the default microphone. `encoder` is the ffmpeg
// program that compresses each track; empty, the tracks are kept raw.
AudioRecorder audio_recorder_start(App& app, bool mic, bool system, std::optional<std::string> mic_device,
                                   const std::string& encoder = {}, LoopClock& clock = monotonic_clock());

// One track's thread, capturing into <private temp folder>/morvane-rec-<pid>-<channel>.aac (.pcm raw).
AudioTrack spawn_audio_track(pid_t pid, App& app, std::shared_ptr<std::atomic<bool>> stop, AudioSource source,
                             std::optional<std::string> device_id, const std::string& encoder = {},
                             LoopClock& clock = monotonic_clock());
// Waits for the thread; the track survives only when it ended normally, wrote bytes and started. Otherwise
// its file is deleted.
std::optional<FinishedTrack> join_audio_track(AudioTrack& track);

}  // namespace morvane
