#include "record/video_params.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace morvane {

std::uint32_t video_output_side(double factor, std::uint32_t side) {
  double v = std::round(factor * static_cast<double>(side));  // halves away from zero
  v = std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  std::uint32_t out = static_cast<std::uint32_t>(v) & ~1u;  // the 4:2:0 encoders need even sides
  return out < 3 ? 2 : out;
}

VideoParams video_params(const DeviceRect& rect, const VideoOptions& options) {
  VideoParams p;
  p.fps = options.fps == 0 ? 1 : std::min(options.fps, kVideoMaxFps);
  p.interval = std::chrono::nanoseconds((1'000'000'000LL + p.fps / 2) / p.fps);
  p.crf = std::min(options.crf, kVideoMaxCrf);
  p.bitrate_kbps = std::min(options.bitrate_kbps, kVideoMaxBitrateKbps);
  p.x0 = std::max(rect.x, 0);
  p.y0 = std::max(rect.y, 0);
  p.width = rect.width < 3 ? 2 : rect.width;
  p.height = rect.height < 3 ? 2 : rect.height;
  p.window_mode = follows_window(options);
  // The page sends the X id as an unsigned 32-bit number; it is used as it is.
  p.window_id = p.window_mode ? *options.window_id : 0;
  const std::uint32_t pct = std::min(std::max(options.scale_pct, 10u), 100u);
  const double s = pct / 100.0;
  const double longest = static_cast<double>(std::max(p.width, p.height));
  p.factor = std::min(s, std::min(static_cast<double>(kVideoMaxOutputSide) / longest, 1.0));
  // At full size an odd side loses its last column or row, as the encoder's 4:2:0 needs: resampled one
  // pixel smaller instead, every frame went through ffmpeg's scaler, a single-threaded pass over the
  // whole frame ahead of the encoder (at 4K the largest cost of ffmpeg's own loop).
  if (p.factor >= 1.0) {
    p.width = std::max(2u, p.width & ~1u);
    p.height = std::max(2u, p.height & ~1u);
  }
  p.out_width = video_output_side(p.factor, p.width);
  p.out_height = video_output_side(p.factor, p.height);
  p.container = options.container;
  p.container_ext = std::string(video_container_extension(options.container));
  // The encoder always writes Matroska: its clusters are on disk as they are written, so a file cut short
  // by a killed or crashed encoder plays to its last cluster. An MP4 (whose index is written at the end) is
  // made from it at the finish, with the tracks when there are any.
  p.temp_ext = std::string(video_container_extension(VideoContainer::kMkv));
  return p;
}

GrabPlan plan_grab(const MonitorDesc& monitor, std::int32_t x, std::int32_t y, std::uint32_t width,
                   std::uint32_t height) {
  GrabPlan g;
  g.width = std::min(monitor.width, width);
  g.height = std::min(monitor.height, height);
  const std::uint32_t ux = static_cast<std::uint32_t>(std::max(x, 0));
  const std::uint32_t uy = static_cast<std::uint32_t>(std::max(y, 0));
  g.gx = std::min(ux, monitor.width - g.width);
  g.gy = std::min(uy, monitor.height - g.height);
  g.padded = g.width < width || g.height < height;
  return g;
}

FollowState follow_window(const std::vector<MonitorDesc>& monitors, const FollowState& current,
                          const std::optional<WindowCorner>& corner) {
  if (!corner) return current;
  FollowState next = current;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorDesc& m = monitors[i];
    const std::int64_t left = corner->x, top = corner->y;
    if (m.x <= left && left < m.x + static_cast<std::int64_t>(m.width) && m.y <= top &&
        top < m.y + static_cast<std::int64_t>(m.height)) {
      next.monitor = i;
      break;
    }
  }
  if (next.monitor >= monitors.size()) return current;
  const MonitorDesc& m = monitors[next.monitor];
  const std::int64_t dx = static_cast<std::int64_t>(corner->x) - m.x;
  const std::int64_t dy = static_cast<std::int64_t>(corner->y) - m.y;
  next.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(dx, 0, std::numeric_limits<std::int32_t>::max()));
  next.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(dy, 0, std::numeric_limits<std::int32_t>::max()));
  return next;
}

PaceStep pace(std::chrono::steady_clock::time_point deadline, std::chrono::nanoseconds interval,
              std::chrono::steady_clock::time_point now) {
  deadline += interval;
  if (now >= deadline) return {now, false};
  return {deadline, true};
}

ScreenPixels pad_frame(const ScreenPixels& grabbed, std::uint32_t width, std::uint32_t height,
                       std::vector<std::uint8_t>& storage) {
  storage.assign(static_cast<std::size_t>(width) * height * 4, 0);
  for (std::size_t i = 3; i < storage.size(); i += 4) storage[i] = 255;
  const std::uint32_t rows = std::min(grabbed.height, height);
  const std::size_t row_bytes = static_cast<std::size_t>(std::min(grabbed.width, width)) * 4;
  for (std::uint32_t r = 0; r < rows; ++r)
    std::memcpy(storage.data() + static_cast<std::size_t>(r) * width * 4, grabbed.pixels + r * grabbed.stride,
                row_bytes);
  return {storage.data(), width, height, std::size_t{width} * 4, grabbed.order};
}

std::string first_error_line(std::string_view text) {
  if (text.empty()) return "unknown error";
  const std::size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace morvane
