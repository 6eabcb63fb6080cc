#pragma once
// Audio capture through the PulseAudio client library (also served by PipeWire's pulse server).
#include <chrono>
#include <string>

#include "platform/audio.hpp"

namespace morvane {

// Each stream has its own connection and threaded main loop, so a stream that fails takes nothing else
// with it and a track's thread only ever waits on its own stream. Microphone streams are opened with
// PA_STREAM_DONT_MOVE: a source that goes away ends the stream (the track then stops and says so) instead of
// the server quietly moving it to another source, which would record a different microphone. A system
// stream follows the default output: when it changes (a headset plugged in), the stream is moved to the
// new output's monitor.
class PulseAudioCapture : public AudioCapture {
 public:
  explicit PulseAudioCapture(std::string application_name);

  std::unique_ptr<AudioStream> open(AudioSource source, const std::optional<std::string>& device_id) override;
  std::vector<AudioDevice> devices() override;

  // How long connecting, opening a stream or listing devices may take before it counts as failed.
  static constexpr std::chrono::milliseconds kServerTimeout{5000};
  // What the server is asked to deliver at a time: small, so levels and track start instants are current.
  static constexpr std::chrono::milliseconds kFragment{10};

 private:
  std::string application_name_;
};

}  // namespace morvane
