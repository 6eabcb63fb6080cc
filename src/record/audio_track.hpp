#pragma once
// The capture loop of one audio source: what a recording track and a level-monitor thread both run. It
// polls the platform's stream, appends what arrived to the track (when there is one: raw, or through an
// ffmpeg child that compresses it as it comes), keeps a silent system track as long as the wall clock, and
// sends "audio-level" at most every 50 ms.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.hpp"
#include "base/loop_clock.hpp"
#include "base/json.hpp"
#include "platform/audio.hpp"

namespace morvane {

class App;

inline constexpr std::chrono::milliseconds kAudioPollInterval{8};
inline constexpr std::chrono::milliseconds kAudioLevelInterval{50};
// Without the stream's timing a system track is padded to trail the wall clock by this much, so padding
// seldom races real data.
inline constexpr std::chrono::milliseconds kAudioPadLag{50};
// With it, a system track knows where each block belongs; gaps narrower than this are the timing's own
// jitter, wider ones (a suspended output waking, data the server dropped) are silence.
inline constexpr std::chrono::milliseconds kAudioGapTolerance{20};
// A timing question that took longer than this to answer says too little about when its answer held to
// place a block by.
inline constexpr std::chrono::milliseconds kAudioTimingSpan{2};
// A device's clock is never quite the system's (a sound card runs 50 to 100 ppm off, some more): a track
// whose timing says it has drifted further than this from where its samples were captured is brought back
// one frame at a time (a frame repeated or left out), at most one in kAudioSlipEvery: 2,000 ppm, twice the
// worst drift a track must follow.
inline constexpr std::chrono::milliseconds kAudioSlipDeadBand{2};
inline constexpr std::uint64_t kAudioSlipEvery = 500;
// Consecutive failed passes after which a track gives up (about two seconds of failure).
inline constexpr std::uint32_t kAudioMaxFailedPasses = 250;
inline constexpr std::size_t kAudioFileBufferBytes = 8192;
// No pass pads more than one second of silence.
inline constexpr std::uint64_t kAudioMaxPadBytes = kAudioBytesPerSecond;

inline constexpr std::string_view kMicStoppedWarning = "The microphone stopped mid-recording — its track ends early.";
inline constexpr std::string_view kSystemStoppedWarning = "System audio stopped mid-recording — its track ends early.";
inline constexpr std::string_view kSystemFollowWarning =
    "System audio could not follow the new output — its track goes on recording the output it had.";

// "mic" or "system": the channel of events and log lines.
std::string_view audio_channel_name(AudioSource source);

// A track's time 0: the instant its first byte was captured, as the stream's timing tells it, else the
// instant the stream was ready; empty until the stream is open. Written by the track, read once by whoever
// joins it.
using AudioStartSlot = Guarded<std::optional<std::chrono::steady_clock::time_point>>;

// {"channel", "rms", "peak"} in that order, the numbers as single-precision values.
Json serialize_audio_level(std::string_view channel, float rms, float peak);

// The level of a block of samples, accumulated until the next event.
struct LevelAccumulator {
  double sum_of_squares = 0.0;
  std::uint64_t samples = 0;
  float peak = 0.0f;

  // The block read as little-endian 32-bit floats, both channels alike; a trailing partial sample is
  // ignored and a NaN leaves the peak alone.
  void add(const std::uint8_t* bytes, std::size_t size);
  // √(sum ÷ count) in single precision, 0 without samples.
  float rms() const;
  void reset() { *this = LevelAccumulator{}; }
};

// How long `bytes` of the track format last, rounded down to whole nanoseconds (10⁹ / 384,000 = 15,625 / 6).
constexpr std::chrono::nanoseconds audio_bytes_duration(std::uint64_t bytes) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes * 15'625 / 6));
}

// Silence owed to a system track that has `written` bytes `elapsed` after its start, trailing by `lag`:
// the expected length (saturating) minus what is written, whole frames only, at most one second. 0 when
// the track is not behind.
std::uint64_t audio_padding_bytes(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds lag, std::uint64_t written);
// Silence owed to a track whose next block belongs `position` after its start by the stream's own timing:
// the whole gap (whole frames, at most one second) once it is wider than `tolerance`, else 0, so the
// timing's jitter never pads.
std::uint64_t audio_gap_bytes(std::chrono::nanoseconds position, std::chrono::nanoseconds tolerance,
                              std::uint64_t written);

// How far a track is off where its next block belongs, `position` after its start by the stream's timing,
// once `written` bytes are in it: positive when the track is behind (it needs more frames), negative ahead.
std::chrono::nanoseconds audio_track_lag(std::chrono::nanoseconds position, std::uint64_t written);

// How a track follows its lag from block to block: the lag smoothed over about a second of sound, so that
// one block placed a few milliseconds off (the timing's own step, frames lost between two blocks) slips
// nothing while a drift of a millisecond a second is followed; and the frames handed out since the last
// slip.
struct AudioSlipState {
  std::chrono::nanoseconds smoothed{0};
  std::uint64_t since_slip = 0;
};
inline constexpr std::chrono::seconds kAudioSlipSmoothing{1};

// Brings a block of whole frames a step back in step. A track ahead by more than `trim_beyond` loses the
// block's first frames, as many as it is ahead (at most the whole block), and starts its smoothing anew
// (as after a gap filled with silence). Otherwise the smoothed lag beyond the dead band repeats (behind) or
// leaves out (ahead) one frame for each kAudioSlipEvery frames handed out since the last slip. Answers the
// frames added (positive) or removed.
std::int64_t audio_slip(std::vector<std::uint8_t>& block, std::chrono::nanoseconds lag, std::chrono::nanoseconds trim_beyond,
                        AudioSlipState& state);

// Where a track goes: raw track format into `path`, or, with `encoder` (the ffmpeg program), compressed
// into it by a TrackEncoder (track_encoder.hpp).
struct TrackOutput {
  TrackOutput(std::filesystem::path p, std::string program = {}) : path(std::move(p)), encoder(std::move(program)) {}
  std::filesystem::path path;
  std::string encoder;
};

// Runs the loop until `stop` is set or the device fails for good, and returns the bytes written to `file`
// (0 without one). With a file, `start` receives the track's time 0 (above), and the track follows the
// stream's own timing: silence where it shows a gap (audio_gap_bytes), frames repeated, left out or cut
// where the device's clock drifts from the system's (audio_slip). A system track without timing is padded
// where it trails the clock (audio_padding_bytes). A microphone id that cannot be opened falls back to the default
// microphone. Setting up (device, stream, file) throws
// std::runtime_error with the cause; a file already created is left for the caller to delete.
std::uint64_t audio_track_worker(App& app, AudioSource source, const std::optional<std::string>& device_id,
                                 const std::optional<TrackOutput>& file, AudioStartSlot* start,
                                 const std::atomic<bool>& stop, LoopClock& clock = monotonic_clock());

}  // namespace morvane
