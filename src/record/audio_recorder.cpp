// The audio tracks of a video recording: spawning, joining and what survives.
#include "record/audio_recorder.hpp"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "app/app.hpp"
#include "base/log.hpp"
#include "record/temp_files.hpp"

namespace morvane {

namespace {

AudioTrackKind track_kind(AudioSource source) {
  return source == AudioSource::kSystem ? AudioTrackKind::kSystem : AudioTrackKind::kMic;
}

void log_capture_failed(AudioSource source, const char* cause) {
  log_format("audio", "%s capture failed: %s", std::string(audio_channel_name(source)).c_str(), cause);
}

// The body of a track's thread: the loop with a file; a setup failure is logged and yields no bytes.
void audio_capture_thread(App& app, AudioSource source, std::optional<std::string> device_id,
                          std::filesystem::path path, std::shared_ptr<AudioStartSlot> start,
                          std::shared_ptr<std::atomic<bool>> stop, LoopClock& clock,
                          std::shared_ptr<std::atomic<bool>> ended_normally,
                          std::shared_ptr<std::atomic<std::uint64_t>> bytes) {
  pthread_setname_np(pthread_self(), "audio-track");  // else the recording thread's name, inherited
  try {
    bytes->store(audio_track_worker(app, source, device_id, path, start.get(), *stop, clock));
  } catch (const std::exception& e) {
    log_capture_failed(source, e.what());
    bytes->store(0);
  } catch (...) {
    return;  // ended abnormally: the track does not survive
  }
  ended_normally->store(true);
}

}  // namespace

AudioTrack spawn_audio_track(pid_t pid, App& app, std::shared_ptr<std::atomic<bool>> stop, AudioSource source,
                             std::optional<std::string> device_id, LoopClock& clock) {
  AudioTrack track;
  track.source = source;
  try {
    track.path = recording_temp_dir(app) / temp_audio_track_name(pid, track_kind(source));
  } catch (const std::exception& e) {
    log_capture_failed(source, e.what());
    return track;
  }
  try {
    track.thread = std::thread(audio_capture_thread, std::ref(app), source, std::move(device_id), track.path,
                               track.start, std::move(stop), std::ref(clock), track.ended_normally, track.bytes);
  } catch (const std::system_error& e) {
    log_capture_failed(source, "failed to spawn thread");
  }
  return track;
}

std::optional<FinishedTrack> join_audio_track(AudioTrack& track) {
  if (track.thread.joinable()) track.thread.join();
  std::optional<std::chrono::steady_clock::time_point> started;
  if (auto slot = track.start->lock_unless_poisoned()) started = **slot;
  if (track.ended_normally->load() && track.bytes->load() > 0 && started)
    return FinishedTrack{track.path, *started};
  if (!track.path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(track.path, ignored);
  }
  return std::nullopt;
}

AudioRecorder::AudioRecorder(AudioRecorder&& other) noexcept
    : stop_(std::exchange(other.stop_, nullptr)),
      mic_(std::exchange(other.mic_, std::nullopt)),
      system_(std::exchange(other.system_, std::nullopt)) {}

AudioRecorder& AudioRecorder::operator=(AudioRecorder&& other) noexcept {
  if (this != &other) {
    request_stop();
    join_all();
    stop_ = std::exchange(other.stop_, nullptr);
    mic_ = std::exchange(other.mic_, std::nullopt);
    system_ = std::exchange(other.system_, std::nullopt);
  }
  return *this;
}

AudioRecorder::~AudioRecorder() {
  request_stop();
  join_all();
}

void AudioRecorder::request_stop() {
  if (stop_) stop_->store(true);
}

void AudioRecorder::join_all() {
  for (auto* track : {&mic_, &system_})
    if (*track && (*track)->thread.joinable()) (*track)->thread.join();
}

FinishedTracks AudioRecorder::stop() {
  request_stop();
  FinishedTracks finished;
  if (mic_) finished.mic = join_audio_track(*mic_);
  if (system_) finished.system = join_audio_track(*system_);
  mic_.reset();
  system_.reset();
  return finished;
}

AudioRecorder audio_recorder_start(App& app, bool mic, bool system, std::optional<std::string> mic_device,
                                   LoopClock& clock) {
  AudioRecorder recorder;
  const pid_t pid = ::getpid();
  if (mic) recorder.mic_ = spawn_audio_track(pid, app, recorder.stop_, AudioSource::kMicrophone, std::move(mic_device), clock);
  if (system) recorder.system_ = spawn_audio_track(pid, app, recorder.stop_, AudioSource::kSystem, std::nullopt, clock);
  return recorder;
}

}  // namespace morvane
