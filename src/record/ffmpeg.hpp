#pragma once
// The ffmpeg program: where it is found, whether it runs, the hardware-encoder probe, and the command lines
// of encoding and muxing. Every command line is an argument vector (no shell); every file path in one is
// absolute, so neither a name beginning with "-" nor one with a "proto:" prefix is read as anything else.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.hpp"

namespace morvane {

class App;

// The setting "ffmpegPath" (trimmed, when it names an existing regular file), else "ffmpeg/ffmpeg" in the
// resource folder, else the bare "ffmpeg" for the PATH lookup. Never fails.
std::string locate_ffmpeg(App& app);
std::string locate_ffmpeg_from(const std::optional<std::string>& setting,
                               const std::optional<std::filesystem::path>& resource_dir);

// True when "<path> -version" starts and exits with code 0.
bool ffmpeg_works(const std::string& ffmpeg);

// What the user is told when the program locate_ffmpeg_from chose does not run: where it looked, in its
// order (the setting, the resource folder, the search path `search_path`, i.e. $PATH), and how to get one.
std::string encoder_not_found_text(const std::optional<std::string>& setting,
                                   const std::optional<std::filesystem::path>& resource_dir,
                                   std::string_view search_path);
// The same with the settings, the desktop's resource folder and the process's PATH.
std::string encoder_not_found_text(App& app);

// The probe's arguments: a tenth of a second of a small test source through the hardware H.264 encoder.
std::vector<std::string> hardware_probe_args();
// Runs the probe once: true when it starts and exits with code 0.
bool run_hardware_probe(const std::string& ffmpeg);

// The answer of the last probe, for one encoder path (byte-equal). The lock is never held while a probe
// runs, so two first callers may both probe; the later answer is kept.
class HardwareProbeCache {
 public:
  using Probe = std::function<bool(const std::string& ffmpeg)>;
  explicit HardwareProbeCache(Probe probe = run_hardware_probe) : probe_(std::move(probe)) {}
  bool available(const std::string& ffmpeg);

 private:
  Probe probe_;
  Guarded<std::optional<std::pair<std::string, bool>>> slot_;
};

// The process-wide cache; it lives as long as the process.
HardwareProbeCache& process_probe_cache();
bool nvenc_available(const std::string& ffmpeg);
// Started when a video session opens, so the answer is usually cached by the time recording starts.
void encoder_probe_thread(std::string ffmpeg);

struct CodecChoice {
  std::string encoder;  // "libx264", "libx265", "h264_nvenc"
  bool hardware = false;
};
// "x264" and "x265" choose the software encoders; any other text the hardware encoder when
// `hardware_available` says so (it is asked only then), else libx264.
CodecChoice choose_codec(std::string_view codec_option, const std::function<bool()>& hardware_available);

// Bit rate N kbit/s and quality Q, both already clamped.
std::vector<std::string> rate_control_args(const CodecChoice& codec, std::uint32_t bitrate_kbps,
                                           std::uint32_t crf);

struct EncodeLine {
  std::uint32_t width = 0;   // the captured region in device pixels (each at least 2)
  std::uint32_t height = 0;
  std::uint32_t out_width = 0;  // the scaled output (even, at least 2)
  std::uint32_t out_height = 0;
  std::uint32_t fps = 0;  // 1 to 60
  CodecChoice codec;
  std::uint32_t bitrate_kbps = 0;
  std::uint32_t crf = 0;
  std::filesystem::path output;  // the temporary video file
};
// Timed I420 frames on standard input (frame_stream.hpp), re-timed to a constant rate by their timestamps,
// scaled when the output is smaller.
std::vector<std::string> build_encode_args(const EncodeLine& line);

// An audio track for the mux: its file and its start relative to the video, in seconds. A ".aac" file is
// a compressed track (track_encoder.hpp); any other the raw track format.
struct AudioInput {
  std::filesystem::path path;
  double offset_s = 0.0;
};
bool compressed_track(const std::filesystem::path& path);
// The track as the mux's next input: a compressed one shifted by its offset less the encoder's priming;
// a raw one as `rate` × `channels` f32le, delayed ("-itsoffset") or its beginning skipped ("-ss").
void push_audio_input(std::string_view rate, std::string_view channels, std::vector<std::string>& args,
                      const std::filesystem::path& path, double offset_s);
// An MP4's index goes in front of its media ("+faststart", for players that stream it) only while the
// recording is under this size: ffmpeg moves it there by reading and rewriting the whole file once more
// after writing it, which adds about half again to Stop to saved. A longer MP4 keeps its index at the end,
// where a player reading a local file finds it just as well.
inline constexpr std::uintmax_t kFastStartMaxBytes = std::uintmax_t{256} << 20;
// The video stream copied, each track titled "Microphone" / "System", microphone first: a compressed track
// copied, a raw one encoded as AAC at kTrackBitrate. `index_first`: "+faststart" for an MP4.
std::vector<std::string> build_mux_args(const std::filesystem::path& video, const std::optional<AudioInput>& mic,
                                        const std::optional<AudioInput>& system,
                                        const std::filesystem::path& destination, bool index_first = true);
// The video stream copied into `destination` unchanged, whole ("+faststart" for an MP4 with `index_first`).
std::vector<std::string> build_remux_args(const std::filesystem::path& video, const std::filesystem::path& destination,
                                          bool index_first = true);
// Runs the mux and waits while it makes headway (its file grows, it writes errors); one that the stall rule
// (record/encoder.hpp) finds stuck is killed. Throws std::runtime_error "mux failed to start: <cause>", or, after
// removing the destination, "ffmpeg mux failed: <the whole error output>" (kMuxStuckText when it stuck).
inline constexpr const char* kMuxStuckText = "it stopped responding (nothing written for 10 s)";
void run_mux(const std::string& ffmpeg, const std::vector<std::string>& args,
             const std::filesystem::path& destination);

// A file path as ffmpeg is given it: absolute and normal.
std::string ffmpeg_path_arg(const std::filesystem::path& path);

}  // namespace morvane
