#pragma once
// The recording options of one video, as the capture page sends them ("opts" of complete_video_capture).
// Read once, whole, before anything else of the command runs; nothing is clamped here (the recording does).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace morvane {

// The file the recording is saved as. The texts ("mp4", and anything else for MKV) appear only in the
// page's options and in the file's extension (video_container_extension).
enum class VideoContainer { kMkv = 1, kMp4 };
VideoContainer video_container_of(std::string_view text);
std::string_view video_container_extension(VideoContainer container);

// What the recording shows: the selected region, or a window it follows. The texts ("region", "window";
// any other is the region) appear only in the page's options.
enum class VideoCaptureMode { kRegion = 1, kWindow };
VideoCaptureMode video_capture_mode_of(std::string_view text);

struct VideoOptions {
  std::uint32_t fps = 0;
  bool capture_cursor = false;
  std::uint64_t delay_ms = 0;
  std::uint32_t scale_pct = 0;
  VideoContainer container = VideoContainer::kMkv;
  std::string codec;      // "x264", "x265"; any other text is the hardware encoder when it probes
  std::uint32_t bitrate_kbps = 0;  // 0: constant quality with crf
  std::uint32_t crf = 0;
  bool mic_enabled = false;
  bool system_enabled = false;
  std::optional<std::string> mic_device;  // none: the "micDevice" setting
  std::optional<VideoCaptureMode> capture_mode;
  std::optional<std::uint32_t> window_id;
};

// Reads an object (or an array of the 13 values in declared order). Throws ConversionError with the cause
// ("missing field `fps`", "invalid type: null, expected a boolean", ...). An unknown key is ignored. A key
// given twice counts once, with its last value: the JSON parser keeps only that one.
VideoOptions read_video_options(const Json& value);

// The recording follows a window exactly when the mode is the window and a window id is given.
bool follows_window(const VideoOptions& options);

}  // namespace morvane
