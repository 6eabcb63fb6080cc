#pragma once
// The arithmetic of a video recording, kept apart from its threads and devices so each rule can be checked
// on its own: the clamps and derived sizes, where a grab lands on its monitor, how a followed window moves
// the region, and the pacing of the frame loop.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture_types.hpp"
#include "app/recording_limits.hpp"
#include "platform/screen.hpp"
#include "record/video_options.hpp"

namespace morvane {

inline constexpr std::uint32_t kVideoMaxFps = 60;
inline constexpr std::uint32_t kVideoMaxCrf = 51;
inline constexpr std::uint32_t kVideoMaxBitrateKbps = 100'000;
inline constexpr std::uint32_t kVideoMaxOutputSide = 3840;
inline constexpr std::chrono::seconds kVideoDiskCheckEvery{3};
inline constexpr std::chrono::seconds kVideoGrabFailureLimit{30};
inline constexpr std::chrono::milliseconds kVideoMaxDelay{10'000};
inline constexpr std::chrono::milliseconds kVideoCountdownPoll{25};

struct VideoParams {
  std::uint32_t fps = 1;
  std::chrono::nanoseconds interval{0};
  std::uint32_t crf = 0;
  std::uint32_t bitrate_kbps = 0;
  std::int32_t x0 = 0;  // region origin relative to the monitor, never negative
  std::int32_t y0 = 0;
  std::uint32_t width = 2;  // W × H: the grabbed frame, each side at least 2
  std::uint32_t height = 2;
  bool window_mode = false;
  std::uint64_t window_id = 0;
  double factor = 1.0;
  std::uint32_t out_width = 2;  // OW × OH: even, at least 2
  std::uint32_t out_height = 2;
  VideoContainer container = VideoContainer::kMkv;
  std::string container_ext;  // the container's file extension
  std::string temp_ext;       // always MKV's: playable up to where it was cut
};

VideoParams video_params(const DeviceRect& rect, const VideoOptions& options);
// One output side: round(k × side) with halves away from zero, the lowest bit cleared, at least 2.
std::uint32_t video_output_side(double factor, std::uint32_t side);

// The rectangle of the current monitor that one pass grabs: the region's size cut to the monitor and its
// origin pushed back inside it. Coordinates are relative to the monitor.
struct GrabPlan {
  std::uint32_t gx = 0;
  std::uint32_t gy = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool padded = false;  // smaller than W × H: the frame gets black around it
};
GrabPlan plan_grab(const MonitorDesc& monitor, std::int32_t x, std::int32_t y, std::uint32_t width,
                   std::uint32_t height);

// Where the region is while a window is followed: the monitor (an index into the recording's list) and
// the origin on it.
struct FollowState {
  std::size_t monitor = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// The window's frame corner in virtual-desktop pixels moves the region: the first monitor holding it
// becomes current (else the current one stays) and the origin is the corner relative to it, raised to 0.
// No corner (window gone, minimised or unreadable): the region stays.
FollowState follow_window(const std::vector<MonitorDesc>& monitors, const FollowState& current,
                          const std::optional<WindowCorner>& corner);

// Pacing without catch-up: the next deadline is one interval on; when that has already passed, the
// schedule restarts from now.
struct PaceStep {
  std::chrono::steady_clock::time_point deadline;
  bool sleep = false;  // false: late, start the next pass at once
};
PaceStep pace(std::chrono::steady_clock::time_point deadline, std::chrono::nanoseconds interval,
              std::chrono::steady_clock::time_point now);

// Copies `grabbed` (w × h) into the top-left corner of a W × H frame held in `storage` whose other pixels are
// opaque black, in the grab's channel order; answers the frame.
ScreenPixels pad_frame(const ScreenPixels& grabbed, std::uint32_t width, std::uint32_t height,
                       std::vector<std::uint8_t>& storage);

// The first line of an error text as the user is shown it: up to the first line feed, without a carriage
// return before it; "unknown error" for an empty text.
std::string first_error_line(std::string_view text);

}  // namespace morvane
