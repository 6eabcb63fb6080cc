// The capture loop shared by recording tracks and the level monitor.
#include "record/audio_track.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "base/files.hpp"
#include "record/temp_files.hpp"

namespace morvane {

namespace {

class SteadyAudioClock final : public AudioClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

// The raw track file, written through a buffer of its own. Failures throw std::runtime_error with the
// system's text.
class TrackFile {
 public:
  explicit TrackFile(UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(kAudioFileBufferBytes); }

  void append(const std::uint8_t* data, std::size_t size) {
    if (buffer_.size() + size > kAudioFileBufferBytes) flush();
    if (size >= kAudioFileBufferBytes) {
      write_all(data, size);
      return;
    }
    buffer_.insert(buffer_.end(), data, data + size);
  }

  void append_zeros(std::uint64_t size) {
    static const std::uint8_t kZeros[kAudioFileBufferBytes] = {};
    while (size > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof kZeros));
      append(kZeros, n);
      size -= n;
    }
  }

  void flush() {
    if (buffer_.empty()) return;
    // A failed write loses the buffer: the track ends there either way.
    std::vector<std::uint8_t> pending;
    pending.swap(buffer_);
    buffer_.reserve(kAudioFileBufferBytes);
    write_all(pending.data(), pending.size());
  }

 private:
  void write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error(os_error_text(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
};

std::unique_ptr<AudioStream> open_stream(App& app, AudioSource source, const std::optional<std::string>& device_id) {
  AudioCapture* capture = app.platform().audio;
  if (!capture) throw std::runtime_error("no audio capture on this platform");
  if (source == AudioSource::kMicrophone && device_id) {
    // A device that is gone (or the empty id) means the default microphone, without a message.
    try {
      return capture->open(source, device_id);
    } catch (const std::exception&) {
    }
  }
  return capture->open(source, std::nullopt);
}

}  // namespace

std::string_view audio_channel_name(AudioSource source) {
  return source == AudioSource::kSystem ? "system" : "mic";
}

AudioClock& steady_audio_clock() {
  static SteadyAudioClock clock;
  return clock;
}

Json serialize_audio_level(std::string_view channel, float rms, float peak) {
  Json level = Json::object();
  level["channel"] = channel;
  level["rms"] = rms;
  level["peak"] = peak;
  return level;
}

void LevelAccumulator::add(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t count = size / sizeof(float);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t raw = 0;
    std::memcpy(&raw, bytes + i * sizeof(float), sizeof raw);
    if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
    const float sample = std::bit_cast<float>(raw);
    const float square = sample * sample;
    sum_of_squares += static_cast<double>(square);
    const float magnitude = std::fabs(sample);
    if (magnitude > peak) peak = magnitude;  // false for NaN
  }
  samples += count;
}

float LevelAccumulator::rms() const {
  if (samples == 0) return 0.0f;
  return static_cast<float>(std::sqrt(sum_of_squares / static_cast<double>(samples)));
}

std::uint64_t audio_padding_bytes(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds lag, std::uint64_t written) {
  const auto behind = elapsed - lag;
  if (behind.count() <= 0) return 0;
  // Exact in integers: ns × 384,000 / 10⁹ = ns × 384 / 10⁶.
  const unsigned __int128 expected128 =
      static_cast<unsigned __int128>(behind.count()) * (kAudioBytesPerSecond / 1000) / 1'000'000;
  const std::uint64_t expected = expected128 > std::numeric_limits<std::uint64_t>::max()
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : static_cast<std::uint64_t>(expected128);
  if (expected <= written) return 0;
  const std::uint64_t gap = (expected - written) / kAudioBytesPerFrame * kAudioBytesPerFrame;
  return std::min(gap, kAudioMaxPadBytes);
}

std::uint64_t audio_track_worker(App& app, AudioSource source, const std::optional<std::string>& device_id,
                                 const std::optional<std::filesystem::path>& file, AudioStartSlot* start,
                                 const std::atomic<bool>& stop, AudioClock& clock) {
  const std::string channel(audio_channel_name(source));
  std::optional<TrackFile> out;
  if (file) out.emplace(create_temp_file(*file));

  auto last_level_at = clock.now();
  std::unique_ptr<AudioStream> stream = open_stream(app, source, device_id);
  const auto t0 = clock.now();
  if (start) *start->lock() = t0;

  const bool pads = source == AudioSource::kSystem && out.has_value();
  std::uint64_t written = 0;
  std::uint32_t failures = 0;
  LevelAccumulator level;
  std::vector<std::uint8_t> block;
  block.reserve(64 * 1024);

  while (!stop.load()) {
    block.clear();
    std::optional<std::string> error;
    try {
      stream->drain(block);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error) {
      failures = 0;
    } else if (++failures >= kAudioMaxFailedPasses) {
      std::fprintf(stderr, "[audio] %s device failed %ux, keeping partial track: %s\n", channel.c_str(), failures,
                   error->c_str());
      if (out) {
        const std::string_view warning =
            source == AudioSource::kSystem ? kSystemStoppedWarning : kMicStoppedWarning;
        app.shell().emit("recording-warning", Json{{"message", warning}});
      }
      break;
    }

    if (out && !block.empty()) {
      try {
        out->append(block.data(), block.size());
        written += block.size();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[audio] %s write failed, keeping partial track: %s\n", channel.c_str(), e.what());
        break;
      }
    }

    level.add(block.data(), block.size());

    if (pads) {
      const std::uint64_t pad = audio_padding_bytes(clock.now() - t0, kAudioPadLag, written);
      if (pad > 0) {
        try {
          out->append_zeros(pad);
          written += pad;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[audio] %s pad write failed, keeping partial track: %s\n", channel.c_str(),
                       e.what());
          break;
        }
      }
    }

    const auto now = clock.now();
    if (now - last_level_at >= kAudioLevelInterval) {
      app.shell().emit("audio-level", serialize_audio_level(channel, level.rms(), level.peak));
      level.reset();
      last_level_at = now;
    }

    clock.sleep_for(kAudioPollInterval);
  }

  stream.reset();

  if (pads) {
    const std::uint64_t pad = audio_padding_bytes(clock.now() - t0, std::chrono::nanoseconds(0), written);
    if (pad > 0) {
      try {
        out->append_zeros(pad);
        written += pad;
      } catch (const std::exception&) {
      }
    }
  }
  if (out) {
    try {
      out->flush();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[audio] %s flush failed: %s\n", channel.c_str(), e.what());
    }
    out.reset();
  }

  app.shell().emit("audio-level", serialize_audio_level(channel, 0.0f, 0.0f));
  return written;
}

}  // namespace morvane
