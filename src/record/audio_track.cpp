// The capture loop shared by recording tracks and the level monitor.
#include "record/audio_track.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/capture_failure.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "record/temp_files.hpp"
#include "record/track_encoder.hpp"

namespace morvane {

namespace {

// The track, written through a buffer of its own into its file or its encoder. Failures throw
// std::runtime_error with the cause.
class TrackFile {
 public:
  TrackFile(UniqueFd fd, std::unique_ptr<TrackEncoder> encoder) : fd_(std::move(fd)), encoder_(std::move(encoder)) {
    buffer_.reserve(kAudioFileBufferBytes);
  }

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

  // The encoder's end (nullopt for a raw file or a clean end), after the last flush.
  std::optional<std::string> finish() { return encoder_ ? encoder_->finish() : std::nullopt; }

 private:
  void write_all(const std::uint8_t* data, std::size_t size) {
    if (encoder_) {
      encoder_->write(data, size);
      return;
    }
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
  std::unique_ptr<TrackEncoder> encoder_;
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
      // Falls through to the default microphone.
    }
  }
  return capture->open(source, std::nullopt);
}

// The bytes `duration` of the track format hold (0 for none or less), saturating.
std::uint64_t bytes_in(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  // Exact in integers: ns × 384,000 / 10⁹ = ns × 384 / 10⁶.
  const unsigned __int128 bytes128 =
      static_cast<unsigned __int128>(duration.count()) * (kAudioBytesPerSecond / 1000) / 1'000'000;
  return bytes128 > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                               : static_cast<std::uint64_t>(bytes128);
}

std::uint64_t whole_frames_at_most_a_second(std::uint64_t bytes) {
  return std::min(bytes / kAudioBytesPerFrame * kAudioBytesPerFrame, kAudioMaxPadBytes);
}

}  // namespace

std::string_view audio_channel_name(AudioSource source) {
  return source == AudioSource::kSystem ? "system" : "mic";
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
  const std::uint64_t expected = bytes_in(elapsed - lag);
  if (expected <= written) return 0;
  return whole_frames_at_most_a_second(expected - written);
}

std::uint64_t audio_gap_bytes(std::chrono::nanoseconds position, std::chrono::nanoseconds tolerance,
                              std::uint64_t written) {
  const std::uint64_t expected = bytes_in(position);
  if (expected <= written || expected - written <= bytes_in(tolerance)) return 0;
  return whole_frames_at_most_a_second(expected - written);
}

std::chrono::nanoseconds audio_track_lag(std::chrono::nanoseconds position, std::uint64_t written) {
  return position - audio_bytes_duration(written);
}

std::int64_t audio_slip(std::vector<std::uint8_t>& block, std::chrono::nanoseconds lag, std::chrono::nanoseconds trim_beyond,
                        AudioSlipState& state) {
  const std::uint64_t frames = block.size() / kAudioBytesPerFrame;
  if (frames == 0) return 0;
  if (lag < -trim_beyond) {
    const std::uint64_t ahead = std::min<std::uint64_t>(bytes_in(-lag) / kAudioBytesPerFrame, frames);
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(ahead * kAudioBytesPerFrame));
    state = AudioSlipState{};
    return -static_cast<std::int64_t>(ahead);
  }
  // An average weighted by each block's length against the smoothing's span.
  const double weight = std::min(1.0, static_cast<double>(frames) / (kAudioRateHz * kAudioSlipSmoothing.count()));
  state.smoothed += std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>((lag - state.smoothed).count()) * weight));
  state.since_slip += frames;
  const std::chrono::nanoseconds smoothed = state.smoothed;
  const std::chrono::nanoseconds band(kAudioSlipDeadBand);
  if (smoothed >= -band && smoothed <= band) return 0;
  // The frames still owed: as many as the lag holds beyond the band, at most what the rate allows.
  const std::uint64_t beyond = bytes_in((smoothed < std::chrono::nanoseconds(0) ? -smoothed : smoothed) - band) /
                               kAudioBytesPerFrame;
  const std::uint64_t allowed = std::min<std::uint64_t>({state.since_slip / kAudioSlipEvery,
                                                         std::max<std::uint64_t>(beyond, 1), frames - 1});
  if (allowed == 0) return 0;
  state.since_slip -= allowed * kAudioSlipEvery;
  // What is slipped is taken off the smoothed lag at once: the next blocks' lag already shows it.
  const std::chrono::nanoseconds moved = audio_bytes_duration(allowed * kAudioBytesPerFrame);
  state.smoothed += smoothed < std::chrono::nanoseconds(0) ? moved : -moved;
  const bool ahead = smoothed < std::chrono::nanoseconds(0);
  // Spread over the block: frame k·(frames / allowed) is repeated or left out.
  std::vector<std::uint8_t> out;
  out.reserve(block.size() + allowed * kAudioBytesPerFrame);
  const std::uint64_t step = frames / allowed;
  std::uint64_t done = 0;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const auto* frame = block.data() + f * kAudioBytesPerFrame;
    const bool here = done < allowed && f % step == step - 1;
    if (here) ++done;
    if (here && ahead) continue;  // ahead: left out
    out.insert(out.end(), frame, frame + kAudioBytesPerFrame);
    if (here) out.insert(out.end(), frame, frame + kAudioBytesPerFrame);  // behind: repeated
  }
  block.swap(out);
  return ahead ? -static_cast<std::int64_t>(done) : static_cast<std::int64_t>(done);
}

std::uint64_t audio_track_worker(App& app, AudioSource source, const std::optional<std::string>& device_id,
                                 const std::optional<TrackOutput>& file, AudioStartSlot* start,
                                 const std::atomic<bool>& stop, LoopClock& clock) {
  const std::string channel(audio_channel_name(source));
  std::optional<TrackFile> out;
  if (file) {
    // Created here either way, so that a planted symlink is refused before the encoder opens the name.
    UniqueFd fd = create_temp_file(file->path);
    out.emplace(std::move(fd), file->encoder.empty() ? nullptr : std::make_unique<TrackEncoder>(file->encoder, file->path));
  }

  auto last_level_at = clock.now();
  std::unique_ptr<AudioStream> stream = open_stream(app, source, device_id);
  // The track's time 0: the instant the stream was ready, until its timing tells when its first byte was
  // captured (which a stream that was slow to report ready may have done well before).
  auto t0 = clock.now();
  if (start) *start->lock() = t0;

  // Only an output pads by the clock: its silence comes as no data at all while it is suspended.
  const bool pads = source == AudioSource::kSystem && out.has_value();
  AudioSlipState slip;
  bool t0_from_timing = false;
  std::uint64_t written = 0;  // to the file: what the stream handed out, and the padding
  std::uint64_t taken = 0;    // from the stream
  std::uint64_t padded = 0;
  std::uint32_t failures = 0;
  LevelAccumulator level;
  std::vector<std::uint8_t> block;
  block.reserve(64 * 1024);
  // False when the file refused the silence: the track ends there and keeps what it has.
  const auto write_padding = [&](std::uint64_t bytes) {
    if (bytes == 0) return true;
    try {
      out->append_zeros(bytes);
    } catch (const std::exception& e) {
      log_format("audio", "%s pad write failed, keeping partial track: %s", channel.c_str(), e.what());
      return false;
    }
    written += bytes;
    padded += bytes;
    return true;
  };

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
      log_format("audio", "%s device failed %ux, keeping partial track: %s", channel.c_str(), failures,
                   error->c_str());
      if (out) {
        const std::string_view warning =
            source == AudioSource::kSystem ? kSystemStoppedWarning : kMicStoppedWarning;
        report_recording_warning(app, warning);
      }
      break;
    }

    if (out) {
      if (const auto failed = stream->take_follow_failure()) {
        log_format("audio", "%s could not follow the new output: %s", channel.c_str(), failed->c_str());
        report_recording_warning(app, kSystemFollowWarning);
      }
    }

    const std::size_t handed = block.size();
    if (out) {
      const auto now = clock.now();
      const std::optional<std::chrono::nanoseconds> delay = stream->capture_delay();
      // The delay holds as of some instant during the call. One held up (the sound server's own thread
      // holding its lock, this thread preempted on a busy machine) places nothing: a block placed by it
      // would be off by as long as the call took, and be cut or padded for it. The block is appended as it
      // came, in order, as a block without timing is.
      const bool sharp = clock.now() - now <= kAudioTimingSpan;
      // The capture instant of the block's first byte: the byte after the block was captured `delay` ago.
      std::optional<std::chrono::steady_clock::time_point> block_at;
      if (delay && sharp) block_at = now - *delay - audio_bytes_duration(block.size());
      if (block_at && !t0_from_timing && padded == 0) {
        // Every byte so far came in order (gaps as silence). Once padding is written, time 0 stays where
        // the padding counted from.
        t0 = *block_at - audio_bytes_duration(taken);
        t0_from_timing = true;
        if (start) *start->lock() = t0;
      }
      // With timing, silence goes only before a block that belongs further on than the track reaches, so
      // data that is merely on its way is never taken for a gap; a track that drifts from the timing is
      // slipped back a frame at a time. Without (a suspended output sends nothing, and its silence must
      // still take its time), the system track is kept a little behind the clock.
      if (block_at && !block.empty()) {
        const std::uint64_t gap = audio_gap_bytes(*block_at - t0, kAudioGapTolerance, written);
        if (!write_padding(gap)) break;
        if (gap > 0) slip = AudioSlipState{};  // in step again
        audio_slip(block, audio_track_lag(*block_at - t0, written), kAudioGapTolerance, slip);
      }
      if (!block.empty()) {
        try {
          out->append(block.data(), block.size());
          written += block.size();
        } catch (const std::exception& e) {
          log_format("audio", "%s write failed, keeping partial track: %s", channel.c_str(), e.what());
          break;
        }
      }
      if (pads && !delay) {
        if (!write_padding(audio_padding_bytes(clock.now() - t0, kAudioPadLag, written))) break;
      }
    }

    taken += handed;
    level.add(block.data(), block.size());

    const auto now = clock.now();
    if (now - last_level_at >= kAudioLevelInterval) {
      app.shell().emit("audio-level", serialize_audio_level(channel, level.rms(), level.peak));
      level.reset();
      last_level_at = now;
    }

    clock.sleep_until(clock.now() + kAudioPollInterval);
  }

  stream.reset();

  if (pads) {
    const std::uint64_t pad = audio_padding_bytes(clock.now() - t0, std::chrono::nanoseconds(0), written);
    if (pad > 0) {
      try {
        out->append_zeros(pad);
        written += pad;
      } catch (const std::exception& e) {
        log_format("audio", "%s end pad failed, keeping partial track: %s", channel.c_str(), e.what());
      }
    }
  }
  if (out) {
    try {
      out->flush();
    } catch (const std::exception& e) {
      log_format("audio", "%s flush failed: %s", channel.c_str(), e.what());
    }
    if (const auto ended = out->finish()) log_format("audio", "%s track kept as far as written: %s", channel.c_str(), ended->c_str());
    out.reset();
  }

  app.shell().emit("audio-level", serialize_audio_level(channel, 0.0f, 0.0f));
  return written;
}

}  // namespace morvane
