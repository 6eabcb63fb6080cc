/*
 * Turns the capture page's video options into a VideoOptions, from either a JSON object keyed by
 * name or an array of values by position. Both forms go through read_member, which uses each key's
 * position in kKeys as its index, so the two forms fill the same fields the same way. Requirement
 * checks differ: an array must hold at least the first eight values and no more than all thirteen,
 * while an object must name each of the first eight keys.
 */
#include "record/video_options.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_read.hpp"

namespace morvane {

namespace {

// The keys in declared order; the first eight are required. Error texts name them in this order.
constexpr std::array<std::string_view, 13> kKeys = {
    "fps",         "captureCursor", "delayMs",   "scalePct",      "container",
    "codec",       "bitrateKbps",   "crf",       "micEnabled",    "systemEnabled",
    "micDevice",   "captureMode",   "windowId"};
constexpr std::size_t kRequiredKeys = 8;

// Linear scan over the 13 keys; -1 marks a key this reader does not know.
int key_index(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i] == key) return static_cast<int>(i);
  return -1;
}

// A JSON null yields no value; any other value goes to json_read::u32.
std::optional<std::uint32_t> u32_or_null(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return json_read::u32(v);
}

// An index outside 0..12 changes nothing.
void read_member(VideoOptions& o, int index, const Json& v) {
  switch (index) {
    case 0: o.fps = json_read::u32(v); break;
    case 1: o.capture_cursor = json_read::boolean(v); break;
    case 2: o.delay_ms = json_read::u64(v); break;
    case 3: o.scale_pct = json_read::u32(v); break;
    case 4: o.container = video_container_of(json_read::text(v)); break;
    case 5: o.codec = json_read::text(v); break;
    case 6: o.bitrate_kbps = json_read::u32(v); break;
    case 7: o.crf = json_read::u32(v); break;
    case 8: o.mic_enabled = json_read::boolean(v); break;
    case 9: o.system_enabled = json_read::boolean(v); break;
    case 10: o.mic_device = json_read::text_or_null(v); break;
    case 11: {
      // A null mode leaves capture_mode empty; any text but "window" becomes the region.
      const std::optional<std::string> mode = json_read::text_or_null(v);
      o.capture_mode = mode ? std::optional(video_capture_mode_of(*mode)) : std::nullopt;
      break;
    }
    case 12: o.window_id = u32_or_null(v); break;
    default: break;
  }
}

constexpr const char* kExpected = "struct VideoOptions";

}  // namespace

VideoContainer video_container_of(std::string_view text) {
  // Only the exact text "mp4" selects MP4, so "MP4" gives MKV.
  return text == "mp4" ? VideoContainer::kMp4 : VideoContainer::kMkv;
}

std::string_view video_container_extension(VideoContainer container) {
  return container == VideoContainer::kMp4 ? "mp4" : "mkv";
}

VideoCaptureMode video_capture_mode_of(std::string_view text) {
  return text == "window" ? VideoCaptureMode::kWindow : VideoCaptureMode::kRegion;
}

VideoOptions read_video_options(const Json& value) {
  VideoOptions o;
  if (value.is_array()) {
    // The record's values by position: the first eight required, trailing ones defaulted.
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      // With 5 values, i reaches 5 below the eight required and throws "invalid length 5, expected
      // struct VideoOptions with 13 elements". With 10 values, the first ten are read and the last
      // three keep their defaults.
      if (i >= n) {
        if (i < kRequiredKeys)
          throw ConversionError("invalid length " + std::to_string(n) + ", expected " + kExpected + " with " +
                                std::to_string(kKeys.size()) + " elements");
        break;
      }
      read_member(o, static_cast<int>(i), value[i]);
    }
    // Reached only after all 13 values were read, so 14 values throw here.
    if (n > kKeys.size())
      throw ConversionError("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return o;
  }
  if (!value.is_object())
    throw ConversionError("invalid type: " + json_read::describe(value) + ", expected " + kExpected);

  std::array<bool, kKeys.size()> seen{};
  for (const auto& [key, member] : value.items()) {
    const int index = key_index(key);
    if (index < 0) continue;  // keys of other versions of the page are ignored
    read_member(o, index, member);
    seen[static_cast<std::size_t>(index)] = true;
  }
  // Keys are checked in declared order, so when both fps and crf are absent the error names `fps`.
  for (std::size_t i = 0; i < kRequiredKeys; ++i)
    if (!seen[i]) throw ConversionError("missing field `" + std::string(kKeys[i]) + "`");
  return o;
}

bool follows_window(const VideoOptions& options) {
  // A window mode without a window id records the region.
  return options.capture_mode == VideoCaptureMode::kWindow && options.window_id.has_value();
}

}  // namespace morvane
