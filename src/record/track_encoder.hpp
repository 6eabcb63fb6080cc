#pragma once
// A recording track's sound compressed as it is captured: an ffmpeg child per track reads the track format
// (stereo f32le 48 kHz) on its standard input and writes AAC in ADTS frames, each flushed as it is made.
// Every ADTS frame carries its own header, so a file that a killed child (or a killed app) leaves plays up
// to its last whole frame, 21 ms of sound; and the finish copies the frames into the recording unchanged.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "record/encoder.hpp"

namespace morvane {

inline constexpr const char* kTrackBitrate = "192k";
// The encoder puts this many frames of its own ahead of the first captured one (its priming); an ADTS
// stream has no field that says so, so the mux places the track this much earlier.
inline constexpr std::uint32_t kTrackEncoderDelayFrames = 1024;
// The child's pipe holds this much of the track format (2.7 s) while it starts or catches up.
inline constexpr int kTrackPipeBytes = 1 << 20;

// "-f f32le -ar 48000 -ac 2 -i pipe:0", AAC at kTrackBitrate into `destination` as ADTS, flushed per frame.
std::vector<std::string> build_track_encode_args(const std::filesystem::path& destination);

// The running child. Writes throw std::runtime_error with the cause; a child that the stall rule
// (record/encoder.hpp) finds stuck, taking nothing, is killed and the write fails with kTrackEncoderStuckText.
inline constexpr const char* kTrackEncoderStuckText = "its encoder stopped responding (nothing taken for 10 s)";
class TrackEncoder {
 public:
  // Starts ffmpeg on `destination` (created or truncated). Throws std::runtime_error
  // "audio encoder failed to start: <cause>".
  TrackEncoder(const std::string& ffmpeg, const std::filesystem::path& destination);
  TrackEncoder(const TrackEncoder&) = delete;
  TrackEncoder& operator=(const TrackEncoder&) = delete;
  // A child not finished is killed (ChildProcess).
  ~TrackEncoder() = default;

  void write(const std::uint8_t* data, std::size_t size);
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // Ends its input and waits for it to write its last frames; one that the stall rule then finds stuck is
  // killed.
  // Answers nullopt when it exited cleanly, else how it ended with its error output. Call once.
  std::optional<std::string> finish();

 private:
  std::optional<ChildProcess> child_;
  std::unique_ptr<StallWatch> stall_;
  UniqueFd input_;
  UniqueFd error_output_;
  std::string errors_;
  void read_errors();
};

}  // namespace morvane
