#include "record/ffmpeg.hpp"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "record/encoder.hpp"
#include "record/track_encoder.hpp"

namespace morvane {

std::string locate_ffmpeg_from(const std::optional<std::string>& setting,
                               const std::optional<std::filesystem::path>& resource_dir) {
  std::error_code ec;
  if (setting) {
    const std::string trimmed = utf8::trim_whitespace(*setting);
    if (!trimmed.empty() && std::filesystem::is_regular_file(trimmed, ec)) {
      // Absolute, so the program run is the file checked here and never a PATH match of the same name.
      auto abs = std::filesystem::absolute(trimmed, ec);
      return ec ? trimmed : abs.lexically_normal().string();
    }
  }
  if (resource_dir && !resource_dir->empty()) {
    const auto bundled = *resource_dir / "ffmpeg" / "ffmpeg";
    if (std::filesystem::is_regular_file(bundled, ec)) return bundled.string();
  }
  return "ffmpeg";
}

std::string locate_ffmpeg(App& app) {
  std::optional<std::filesystem::path> resources;
  if (app.platform().desktop) resources = app.platform().desktop->resource_dir();
  return locate_ffmpeg_from(settings_ffmpeg_path(app), resources);
}

bool ffmpeg_works(const std::string& ffmpeg) {
  try {
    return run_silently(ffmpeg, {"-version"}).success();
  } catch (const ProcessError&) {
    return false;
  }
}

std::string encoder_not_found_text(const std::optional<std::string>& setting,
                                   const std::optional<std::filesystem::path>& resource_dir,
                                   std::string_view search_path) {
  constexpr std::string_view kDebianPackage = "on Debian: `sudo apt install ffmpeg`";
  // The first place that holds a file is the only one tried: name the file that did not run.
  const std::string chosen = locate_ffmpeg_from(setting, resource_dir);
  if (chosen != "ffmpeg") {
    const bool from_setting = locate_ffmpeg_from(setting, std::nullopt) == chosen;
    return "FFmpeg did not run: " + chosen + (from_setting ? " (the FFmpeg path in Settings)" : "") +
           " failed to start or to answer -version. Choose a working ffmpeg in Settings, or clear the path and "
           "install it (" + std::string(kDebianPackage) + ")";
  }
  const std::string trimmed = setting ? utf8::trim_whitespace(*setting) : std::string();
  std::string text = "FFmpeg not found. Looked at the FFmpeg path in Settings (";
  text += trimmed.empty() ? std::string("none set") : "\"" + trimmed + "\" is not a file";
  text += "), ";
  if (resource_dir && !resource_dir->empty()) text += (*resource_dir / "ffmpeg" / "ffmpeg").string() + ", ";
  text += "and \"ffmpeg\" on the search path (";
  text += search_path.empty() ? std::string("PATH is empty") : std::string(search_path);
  text += "). Install it (" + std::string(kDebianPackage) + ") or set its path in Settings";
  return text;
}

std::string encoder_not_found_text(App& app) {
  std::optional<std::filesystem::path> resources;
  if (app.platform().desktop) resources = app.platform().desktop->resource_dir();
  const char* path = std::getenv("PATH");
  return encoder_not_found_text(settings_ffmpeg_path(app), resources, path ? path : "");
}

std::vector<std::string> hardware_probe_args() {
  return {"-hide_banner", "-f", "lavfi", "-i", "nullsrc=s=256x144:d=0.1", "-c:v", "h264_nvenc", "-f", "null", "-"};
}

bool run_hardware_probe(const std::string& ffmpeg) {
  try {
    return run_silently(ffmpeg, hardware_probe_args()).success();
  } catch (const ProcessError&) {
    return false;
  }
}

bool HardwareProbeCache::available(const std::string& ffmpeg) {
  if (auto slot = slot_.lock_unless_poisoned()) {
    if (**slot && (**slot)->first == ffmpeg) return (**slot)->second;
  }
  const bool result = probe_(ffmpeg);
  if (auto slot = slot_.lock_unless_poisoned()) **slot = std::make_pair(ffmpeg, result);
  return result;
}

HardwareProbeCache& process_probe_cache() {
  static HardwareProbeCache cache;
  return cache;
}

bool nvenc_available(const std::string& ffmpeg) { return process_probe_cache().available(ffmpeg); }

void encoder_probe_thread(std::string ffmpeg) { (void)nvenc_available(ffmpeg); }

CodecChoice choose_codec(std::string_view codec_option, const std::function<bool()>& hardware_available) {
  if (codec_option == "x264") return {"libx264", false};
  if (codec_option == "x265") return {"libx265", false};
  if (hardware_available && hardware_available()) return {"h264_nvenc", true};
  return {"libx264", false};
}

std::vector<std::string> rate_control_args(const CodecChoice& codec, std::uint32_t bitrate_kbps,
                                           std::uint32_t crf) {
  const std::string n = std::to_string(bitrate_kbps) + "k";
  const std::string q = std::to_string(crf);
  if (bitrate_kbps > 0) {
    if (codec.hardware) return {"-rc", "vbr", "-b:v", n, "-maxrate", n};
    return {"-b:v", n};
  }
  if (codec.hardware) return {"-rc", "vbr", "-cq", q, "-b:v", "0"};
  return {"-crf", q};
}

std::string ffmpeg_path_arg(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return (std::filesystem::path(".") / path).string();  // still not an option nor a protocol
  return abs.lexically_normal().string();
}

std::vector<std::string> build_encode_args(const EncodeLine& line) {
  std::vector<std::string> args = {
      "-y",
      "-f", "matroska",
      "-i", "pipe:0",
      "-an",
      // The fps filter puts each frame on the output tick nearest its timestamp, and repeats it until the next
      // one; the output's own rate conversion would start every frame up to one tick early. The frames
      // come in the output's pixel format, so a scaler runs only for a smaller output.
      "-vf", (line.out_width == line.width && line.out_height == line.height
                  ? ""
                  : "scale=" + std::to_string(line.out_width) + ":" + std::to_string(line.out_height) +
                        ":flags=bilinear,") +
                 "fps=" + std::to_string(line.fps),
      "-r", std::to_string(line.fps),
      "-fps_mode", "cfr",
      "-c:v", line.codec.encoder,
  };
  for (auto& a : rate_control_args(line.codec, line.bitrate_kbps, line.crf)) args.push_back(std::move(a));
  args.insert(args.end(), {"-preset", line.codec.hardware ? "p5" : "veryfast", "-pix_fmt", "yuv420p"});
  if (line.output.extension() == ".mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(ffmpeg_path_arg(line.output));
  return args;
}

namespace {
std::string three_decimals(double v) {
  char buf[64] = {};
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}
}  // namespace

bool compressed_track(const std::filesystem::path& path) { return path.extension() == ".aac"; }

void push_audio_input(std::string_view rate, std::string_view channels, std::vector<std::string>& args,
                      const std::filesystem::path& path, double offset_s) {
  if (compressed_track(path)) {
    // Its frames are copied whole, so the start is a timestamp shift either way: a track that started
    // early begins before the video (an edit list in MP4, every stream shifted alike in Matroska). Its
    // first frames are the encoder's priming.
    const double shift = offset_s - static_cast<double>(kTrackEncoderDelayFrames) / 48000.0;
    args.insert(args.end(), {"-itsoffset", three_decimals(shift), "-f", "aac", "-i", ffmpeg_path_arg(path)});
    return;
  }
  if (offset_s > 0.001) {
    args.insert(args.end(), {"-itsoffset", three_decimals(offset_s)});  // the track started late: delay it
  } else if (offset_s < -0.001) {
    args.insert(args.end(), {"-ss", three_decimals(-offset_s)});  // it started early: skip its beginning
  }
  args.insert(args.end(), {"-f", "f32le", "-ar", std::string(rate), "-ac", std::string(channels), "-i",
                           ffmpeg_path_arg(path)});
}

std::vector<std::string> build_mux_args(const std::filesystem::path& video, const std::optional<AudioInput>& mic,
                                        const std::optional<AudioInput>& system,
                                        const std::filesystem::path& destination, bool index_first) {
  constexpr std::string_view kRate = "48000";
  constexpr std::string_view kChannels = "2";
  // The user sees the first line of a failure: without these it would be the version banner or the
  // description of input #0, never the error.
  // "-n": the destination is a new name in a folder the finish made for it; a file there is never replaced.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-n", "-i", ffmpeg_path_arg(video)};
  if (mic) push_audio_input(kRate, kChannels, args, mic->path, mic->offset_s);
  if (system) push_audio_input(kRate, kChannels, args, system->path, system->offset_s);
  args.insert(args.end(), {"-map", "0:v"});
  int input = 1;
  int stream = 0;
  if (mic) {
    args.insert(args.end(), {"-map", std::to_string(input++) + ":a", "-metadata:s:a:" + std::to_string(stream++),
                             "title=Microphone"});
  }
  if (system) {
    args.insert(args.end(), {"-map", std::to_string(input++) + ":a", "-metadata:s:a:" + std::to_string(stream++),
                             "title=System"});
  }
  args.insert(args.end(), {"-c:v", "copy"});
  // A compressed track is copied; a raw one is encoded now, at the rate a compressed one has.
  stream = 0;
  for (const auto* track : {&mic, &system}) {
    if (!*track) continue;
    const std::string index = std::to_string(stream++);
    if (compressed_track((*track)->path)) {
      args.insert(args.end(), {"-c:a:" + index, "copy"});
    } else {
      args.insert(args.end(), {"-c:a:" + index, "aac", "-b:a:" + index, kTrackBitrate});
    }
  }
  if (index_first && destination.extension() == ".mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(ffmpeg_path_arg(destination));
  return args;
}

std::vector<std::string> build_remux_args(const std::filesystem::path& video, const std::filesystem::path& destination,
                                          bool index_first) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-n", "-i", ffmpeg_path_arg(video),
                                   "-map", "0:v", "-c:v", "copy"};
  if (index_first && destination.extension() == ".mp4") args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(ffmpeg_path_arg(destination));
  return args;
}

void run_mux(const std::string& ffmpeg, const std::vector<std::string>& args,
             const std::filesystem::path& destination) {
  std::optional<ChildProcess> child;
  try {
    child.emplace(ChildProcess::spawn({ffmpeg, args, ChildInput::kNull, ChildErrorOutput::kPipe}));
  } catch (const ProcessError& e) {
    throw std::runtime_error(std::string("mux failed to start: ") + e.what());
  }
  // Read while it runs; headway is its file growing or its saying something, and the stall rule
  // (record/encoder.hpp) tells a stuck mux from a starved one.
  StallWatch stall(child->pid());
  std::string raw;
  ExitStatus status;
  bool stuck = false;
  try {
    UniqueFd err = child->take_error_output();
    std::uint64_t seen = 0;
    auto last_sign = std::chrono::steady_clock::now();
    char buf[4096];
    for (bool open = err.valid();;) {
      if (open) {
        pollfd ready{err.get(), POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
          const long n = read_some(err.get(), buf, sizeof buf);
          if (n > 0) raw.append(buf, static_cast<std::size_t>(n));
          else open = false;  // end of its error output: it is ending
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (child_ended(*child)) {
        status = child->wait();
        break;
      }
      std::error_code ec;
      const std::uint64_t sign = raw.size() + static_cast<std::uint64_t>(std::filesystem::file_size(destination, ec));
      const auto now = std::chrono::steady_clock::now();
      if (sign != seen) {
        seen = sign;
        last_sign = now;
      } else if (!stuck && stall.stuck(now - last_sign)) {
        kill_child(*child);
        stuck = true;
      }
    }
    // What it wrote just before it ended.
    if (err.valid())
      for (long n = 0; (n = read_some(err.get(), buf, sizeof buf)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  } catch (const ProcessError& e) {
    throw std::runtime_error(std::string("ffmpeg mux wait failed: ") + e.what());
  }
  if (stuck) {
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    throw std::runtime_error(std::string("ffmpeg mux failed: ") + kMuxStuckText);
  }
  if (status.success()) return;
  std::error_code ec;
  std::filesystem::remove(destination, ec);  // a half-written file is no recording
  std::string output = utf8::decode_lossy(raw);
  // A mux killed by a signal writes nothing: say how it ended instead of an empty cause.
  if (utf8::trim_whitespace(output).empty()) output = status.describe();
  throw std::runtime_error("ffmpeg mux failed: " + output);
}

}  // namespace morvane
