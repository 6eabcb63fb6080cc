#pragma once
// The audio-capture facility: capture streams of a microphone or of what the speakers play, and the list of
// microphones. Every stream delivers the one format of the raw tracks, whatever the device has.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// Interleaved stereo 32-bit float little-endian PCM at 48 kHz.
inline constexpr std::uint32_t kAudioRateHz = 48'000;
inline constexpr std::uint32_t kAudioChannels = 2;
inline constexpr std::uint32_t kAudioBytesPerFrame = 8;
inline constexpr std::uint64_t kAudioBytesPerSecond = 384'000;

enum class AudioSource { kMicrophone = 1, kSystem };

// One microphone: `id` is opaque to everyone but the platform (stored as the "micDevice" setting and given
// back to `AudioCapture::open`), `name` is for people.
struct AudioDevice {
  std::string id;
  std::string name;
};

// One running capture stream, polled by one thread. Destroying it stops the capture and releases the device.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Appends every byte captured and not yet taken to `out` (whole frames, gaps as silence); never waits
  // for more. Throws std::runtime_error with the cause when the stream has failed (its device went away,
  // the sound server ended); bytes taken before the failure are still appended.
  virtual void drain(std::vector<std::uint8_t>& out) = 0;
  // How long ago the sound of the next byte `drain` will hand out was captured (for system audio: played),
  // as the sound system reckons it: what the device, the server and the stream still hold. Negative when
  // that sound is still to come (an output renders ahead of playing). nullopt while the stream cannot tell:
  // no timing has arrived yet, or its device is suspended and delivers nothing. Never throws.
  virtual std::optional<std::chrono::nanoseconds> capture_delay() = 0;
  // System audio follows the user's output from one device to the next: the cause of the last follow that
  // failed since the previous question (the stream goes on from the output it had), else nullopt. Never
  // throws.
  virtual std::optional<std::string> take_follow_failure() { return std::nullopt; }
};

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // Opens and starts a stream; it is capturing when this returns. For kSystem `device_id` is ignored and
  // the stream records what the default output plays; for kMicrophone it names the device, and nullopt
  // means the default microphone. A device that does not exist is an error here, not a silent substitute.
  // Throws std::runtime_error with the cause; may take a while (it talks to the sound system), so call it
  // on the capturing thread.
  virtual std::unique_ptr<AudioStream> open(AudioSource source, const std::optional<std::string>& device_id) = 0;
  // The microphones now available, in the sound system's order; outputs' loopbacks are not listed. Never
  // throws: a failure gives fewer or no devices.
  virtual std::vector<AudioDevice> devices() = 0;
};

}  // namespace morvane
