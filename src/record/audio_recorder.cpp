// The audio tracks of a video recording: spawning, joining and what survives.
#include "record/audio_recorder.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "app/app.hpp"
#include "base/log.hpp"
#include "record/temp_files.hpp"

namespace morvane {

namespace {

// System audio gets the system track kind and every other source the microphone kind, which picks
// the file name.
AudioTrackKind track_kind(AudioSource source) {
  return source == AudioSource::kSystem ? AudioTrackKind::kSystem : AudioTrackKind::kMic;
}

void log_capture_failed(AudioSource source, const char* cause) {
  log_format("audio", "%s capture failed: %s", std::string(audio_channel_name(source)).c_str(), cause);
}

// The body of a track's thread: the loop with a file; a setup failure is logged and yields no bytes.
void audio_capture_thread(App& app, AudioSource source, std::optional<std::string> device_id,
                          TrackOutput output, std::shared_ptr<AudioStartSlot> start,
                          std::shared_ptr<std::atomic<bool>> stop, LoopClock& clock,
                          std::shared_ptr<std::atomic<bool>> ended_normally,
                          std::shared_ptr<std::atomic<std::uint64_t>> bytes) {
  pthread_setname_np(pthread_self(), "audio-track");  // else the recording thread's name, inherited
  // A track's encoder that died must fail the write with EPIPE, not end the process, whatever the
  // process-wide disposition of SIGPIPE is; a signal left pending here is dropped with the thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // Whatever the worker returns becomes the track's byte count; only a normal return or a
  // std::exception reaches the ended_normally flag below.
  try {
    bytes->store(audio_track_worker(app, source, device_id, output, start.get(), *stop, clock));
  } catch (const std::exception& e) {
    log_capture_failed(source, e.what());
    bytes->store(0);
  } catch (...) {
    return;  // ended abnormally: the track does not survive
  }
  ended_normally->store(true);
}

}  // namespace

// A track is returned even on failure, with no joinable thread, so join_audio_track drops it: with
// an empty path when the folder could not be named, or with a path whose thread never started when
// the spawn failed.
AudioTrack spawn_audio_track(pid_t pid, App& app, std::shared_ptr<std::atomic<bool>> stop, AudioSource source,
                             std::optional<std::string> device_id, const std::string& encoder, LoopClock& clock) {
  AudioTrack track;
  track.source = source;
  try {
    track.path = recording_temp_dir(app) / temp_audio_track_name(pid, track_kind(source), encoder.empty() ? "pcm" : "aac");
  } catch (const std::exception& e) {
    log_capture_failed(source, e.what());
    return track;
  }
  try {
    // The thread gets its own copies of the shared start slot, flag and byte count, so the track
    // may be moved while it runs; app and clock go by reference and must outlive the join.
    track.thread = std::thread(audio_capture_thread, std::ref(app), source, std::move(device_id), TrackOutput(track.path, encoder),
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
  // A worker that threw a std::exception still ends normally but with 0 bytes, so it fails here
  // too and its file goes.
  if (track.ended_normally->load() && track.bytes->load() > 0 && started)
    return FinishedTrack{track.path, *started};
  // There is nothing to delete when the temporary folder could not be resolved; a missing file is
  // ignored.
  if (!track.path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(track.path, ignored);
  }
  return std::nullopt;
}

// The source keeps no flag and no tracks, so its destructor neither stops nor joins the moved
// threads.
AudioRecorder::AudioRecorder(AudioRecorder&& other) noexcept
    : stop_(std::exchange(other.stop_, nullptr)),
      mic_(std::exchange(other.mic_, std::nullopt)),
      system_(std::exchange(other.system_, std::nullopt)) {}

AudioRecorder& AudioRecorder::operator=(AudioRecorder&& other) noexcept {
  if (this != &other) {
    // This recorder's own threads are stopped and joined first, because overwriting or destroying
    // a joinable std::thread would end the process; their files stay on disk.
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
  // These are emptied after the joins, so a second call, the destructor and has_mic all find
  // nothing.
  mic_.reset();
  system_.reset();
  return finished;
}

AudioRecorder audio_recorder_start(App& app, bool mic, bool system, std::optional<std::string> mic_device,
                                   const std::string& encoder, LoopClock& clock) {
  AudioRecorder recorder;
  const pid_t pid = ::getpid();
  // Every track shares recorder.stop_; returning the recorder moves only that pointer, so the
  // threads keep the same flag.
  if (mic) recorder.mic_ = spawn_audio_track(pid, app, recorder.stop_, AudioSource::kMicrophone, std::move(mic_device), encoder, clock);
  if (system) recorder.system_ = spawn_audio_track(pid, app, recorder.stop_, AudioSource::kSystem, std::nullopt, encoder, clock);
  return recorder;
}

}  // namespace morvane
