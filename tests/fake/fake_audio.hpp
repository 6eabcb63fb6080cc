#pragma once
// A scripted audio facility: known microphones, streams whose drain a test writes, failures on demand, and
// a count of the streams open at once. Safe to use from track threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "record/audio_track.hpp"
#include "scripted_clock.hpp"

namespace morvane::fake {

struct OpenCall {
  AudioSource source;
  std::optional<std::string> device_id;
};

class FakeAudioCapture : public AudioCapture {
 public:
  // Called on every drain of a stream opened for `source` (device: the id it was opened with, nullopt for
  // the default); it may append bytes or throw. Without one, a stream delivers nothing.
  using DrainScript = std::function<void(AudioSource source, const std::optional<std::string>& device,
                                         std::vector<std::uint8_t>& out)>;

  // Answers every capture_delay of a stream opened for `source`. Without one, streams never know their timing.
  using DelayScript = std::function<std::optional<std::chrono::nanoseconds>(AudioSource source)>;

  std::unique_ptr<AudioStream> open(AudioSource source, const std::optional<std::string>& device_id) override;
  std::vector<AudioDevice> devices() override;

  // Test side (set before the streams open).
  std::vector<AudioDevice> microphones;            // what devices() answers; ids that open() accepts
  std::map<AudioSource, std::string> open_failure;  // a source that cannot be opened at all, and the cause
  bool fail_devices = false;                        // devices() throws (callers must answer [])
  DrainScript drain;
  DelayScript delay;
  // Answers every take_follow_failure of a stream opened for `source`; without one, every follow succeeds.
  std::function<std::optional<std::string>(AudioSource source)> follow_failure;

  std::vector<OpenCall> opens() const;  // every attempt, in order, failed ones included
  int open_streams() const { return open_streams_.load(); }
  int max_open_streams() const { return max_open_streams_.load(); }

 private:
  friend class FakeAudioStream;
  mutable std::mutex mutex_;
  std::vector<OpenCall> opens_;
  std::atomic<int> open_streams_{0};
  std::atomic<int> max_open_streams_{0};
};

// The samples (already interleaved left, right) as f32le bytes.
std::vector<std::uint8_t> pcm_of(const std::vector<float>& samples);

}  // namespace morvane::fake
