#pragma once
// The capture loop of one audio source: what a recording track and a level-monitor thread both run. It
// polls the platform's stream, appends what arrived to the raw track file (when there is one), keeps a
// silent system track as long as the wall clock, and sends "audio-level" at most every 50 ms.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.hpp"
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
// Consecutive failed passes after which a track gives up (about two seconds of failure).
inline constexpr std::uint32_t kAudioMaxFailedPasses = 250;
inline constexpr std::size_t kAudioFileBufferBytes = 8192;
// No pass pads more than one second of silence.
inline constexpr std::uint64_t kAudioMaxPadBytes = kAudioBytesPerSecond;

inline constexpr std::string_view kMicStoppedWarning = "The microphone stopped mid-recording — its track ends early.";
inline constexpr std::string_view kSystemStoppedWarning = "System audio stopped mid-recording — its track ends early.";

// "mic" or "system": the channel of events and log lines.
std::string_view audio_channel_name(AudioSource source);

// A track's time 0: the instant its first byte was captured, as the stream's timing tells it, else the
// instant the stream was ready; empty until the stream is open. Written by the track, read once by whoever
// joins it.
using AudioStartSlot = Guarded<std::optional<std::chrono::steady_clock::time_point>>;

// Time as the loop sees it, so tests can run it on a scripted clock.
class AudioClock {
 public:
  virtual ~AudioClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};
// The real monotonic clock.
AudioClock& steady_audio_clock();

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

// Runs the loop until `stop` is set or the device fails for good, and returns the bytes written to `file`
// (0 without one). With a file, `start` receives the track's time 0 (above), and a system track is padded
// with silence where the stream's own timing shows a gap (audio_gap_bytes), or without timing where it
// trails the clock (audio_padding_bytes). A microphone id that cannot be opened falls back to the default
// microphone. Setting up (device, stream, file) throws
// std::runtime_error with the cause; a file already created is left for the caller to delete.
std::uint64_t audio_track_worker(App& app, AudioSource source, const std::optional<std::string>& device_id,
                                 const std::optional<std::filesystem::path>& file, AudioStartSlot* start,
                                 const std::atomic<bool>& stop, AudioClock& clock = steady_audio_clock());

}  // namespace morvane
