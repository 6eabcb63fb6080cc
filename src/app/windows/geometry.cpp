/*
 * Computes physical-pixel placements for helper windows around monitors, capture regions and the
 * cursor. Positions are worked out in double or 64-bit integers and narrowed with the saturating
 * sat_i32 and sat_u32, so extreme coordinates clamp instead of wrapping. Logical sizes are
 * multiplied by the monitor's scale, and a non-positive scale counts as 1.
 */
#include "app/windows/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane::geom {

namespace {

// Fixed physical-pixel distances, not multiplied by the scale: the gap between a region and its
// controls, the bottom inset and minimum region height used when a scroll region is cut, and the
// border's thickness.
constexpr std::int64_t kControlsGap = 13;
constexpr std::int64_t kScrollBottomInset = 10;
constexpr std::int64_t kMinScrollHeight = 50;
constexpr std::int64_t kBorderPx = 3;

// v clamped into [lo, hi]; an empty range (hi < lo) gives lo, so a monitor smaller than the window puts
// the window at the monitor's left or top edge.
std::int64_t clamp_low_wins(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(std::min(v, hi), lo); }

// The region's global top-left corner: L = mx + max(x, 0), T = my + max(y, 0).
std::int64_t region_left(const MonitorArea& m, const DeviceRect& r) {
  // A negative region offset counts as 0, so the region never starts before the monitor's own
  // origin.
  return static_cast<std::int64_t>(m.x) + std::max<std::int64_t>(r.x, 0);
}
std::int64_t region_top(const MonitorArea& m, const DeviceRect& r) {
  return static_cast<std::int64_t>(m.y) + std::max<std::int64_t>(r.y, 0);
}

// A region, its controls window and the monitor in 64-bit numbers, so sums of edges cannot overflow.
struct ControlsFrame {
  std::int64_t left, top, w, h;  // the region on the screen
  std::int64_t cw, ch;           // the controls window's size
  std::int64_t mx, my, mw, mh;   // the monitor
};

ControlsFrame controls_frame(const MonitorArea& monitor, const DeviceRect& region, PhysicalSize controls) {
  return {region_left(monitor, region), region_top(monitor, region), region.width, region.height,
          controls.width, controls.height, monitor.x, monitor.y, monitor.width, monitor.height};
}

}  // namespace

std::int32_t sat_i32(double v) {
  // NaN maps to 0 and out-of-range values map to the nearest int32 limit. In-range values truncate
  // toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t sat_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::int32_t sat_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t sat_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

double effective_scale(double scale) { return scale > 0 ? scale : 1.0; }

LogicalBox to_logical(const PhysicalBox& box, double scale) {
  const double s = effective_scale(scale);
  return {box.position.x / s, box.position.y / s, box.size.width / s, box.size.height / s};
}

// Any position ending in "left" anchors left, otherwise right; any starting with "top" anchors
// top, otherwise bottom, so unknown text lands bottom-right. At scale 2 on a 3840x2160 primary at
// 0,0, "bottom-right" gives a 640x592 box at (3176, 1544).
PhysicalBox qao_box(std::string_view position, const MonitorDesc& primary) {
  const double s = effective_scale(primary.scale_factor);
  const double margin = 12 * s;
  const double w = 320 * s;
  const double h = 296 * s;
  const double mx = primary.x;
  const double my = primary.y;
  const double x = position.ends_with("left") ? mx + margin : mx + primary.width - w - margin;
  const double y = position.starts_with("top") ? my + margin : my + primary.height - h - margin;
  return {{sat_i32(std::round(x)), sat_i32(std::round(y))}, {sat_u32(std::round(w)), sat_u32(std::round(h))}};
}

std::optional<MonitorDesc> monitor_containing(const std::vector<MonitorDesc>& monitors, std::int32_t x,
                                              std::int32_t y) {
  for (const auto& m : monitors) {
    const std::int64_t mx = m.x;
    const std::int64_t my = m.y;
    // Bounds are half-open, so a point on a monitor's right or bottom edge is outside it. The
    // first match in list order wins.
    if (mx <= x && x < mx + m.width && my <= y && y < my + m.height) return m;
  }
  return std::nullopt;
}

PhysicalBox color_picker_box(std::int32_t cursor_x, std::int32_t cursor_y, const MonitorDesc& monitor) {
  const double s = effective_scale(monitor.scale_factor);
  const double gap = 18 * s;
  const double w = 280 * s;
  const double h = 250 * s;
  const double cx = cursor_x;
  const double cy = cursor_y;
  const double mx = monitor.x;
  const double my = monitor.y;
  const double right = mx + monitor.width;
  const double bottom = my + monitor.height;
  double x = cx + gap;
  // At scale 1 with the cursor at x=1800 on a 1920-wide monitor at 0, 1800+18+280 exceeds 1920, so
  // x becomes 1800-18-280 = 1502.
  if (right < cx + gap + w) x = cx - gap - w;  // flips to the left of the cursor
  double y = cy + gap;
  if (bottom < cy + gap + h) y = bottom - h;  // pushed up to the bottom edge, never flipped above
  // The final clamp keeps the box inside the monitor. If the monitor is smaller than the box, the
  // max with mx or my makes the left or top edge win.
  x = std::min(std::max(x, mx), std::max(right - w, mx));
  y = std::min(std::max(y, my), std::max(bottom - h, my));
  return {{sat_i32(std::round(x)), sat_i32(std::round(y))}, {sat_u32(std::round(w)), sat_u32(std::round(h))}};
}

// Pins 1 to 6 get offsets 120, 152, ... 280, and the cycle repeats every six pins, so pin 7 gets
// 120 again.
double pin_cascade_offset(std::uint64_t n) { return static_cast<double>(((n - 1) % 6) * 32 + 120); }

LogicalSize pin_size(std::uint32_t image_width, std::uint32_t image_height, double scale) {
  const double s = effective_scale(scale);
  const double w = image_width / s;
  const double h = image_height / s;
  // A zero side makes its quotient infinite, so the other side (or 1) decides.
  const double f = std::min({760.0 / w, 460.0 / h, 1.0});
  // The image is fitted within 760x460 without enlarging, then each side gets its own floor of 160
  // or 100, so the floor can change the aspect. A 2000x100 image at scale 1 gives f=0.38 and
  // 760x38, which becomes 760x100.
  return {std::max(w * f, 160.0), std::max(h * f, 100.0)};
}

std::optional<float> pin_aspect(std::uint32_t image_width, std::uint32_t image_height) {
  // A zero height gives infinity or NaN and a zero width gives 0. Both are rejected, so callers
  // get nullopt instead of an unusable ratio.
  const float a = static_cast<float>(image_width) / static_cast<float>(image_height);
  if (!std::isfinite(a) || a == 0.0f) return std::nullopt;
  return a;
}

PhysicalRect pin_resize_rect(ResizeEdge edge, const PhysicalRect& proposed, float aspect) {
  const float a = aspect;
  auto round_f32 = [](float v) { return sat_i32(static_cast<double>(std::round(v))); };
  // Each dragged side has a floor. The width is at least 120, and the height is at least 60 and at
  // least the height a 120-wide window would have at this aspect.
  const std::int32_t w_drag = sat_i32(std::max<std::int64_t>(std::int64_t{proposed.right} - proposed.left, 120));
  const std::int32_t h_for_w = round_f32(static_cast<float>(w_drag) / a);
  const std::int32_t h_drag = sat_i32(std::max<std::int64_t>(
      {std::int64_t{proposed.bottom} - proposed.top, std::int64_t{round_f32(120.0f / a)}, std::int64_t{60}}));
  const std::int32_t w_for_h = round_f32(a * static_cast<float>(h_drag));

  std::int32_t width = 0;
  std::int32_t height = 0;
  switch (edge) {
    case ResizeEdge::kLeft:
    case ResizeEdge::kRight:
      width = w_drag, height = h_for_w;
      break;
    case ResizeEdge::kTop:
    case ResizeEdge::kBottom:
      width = w_for_h, height = h_drag;
      break;
    default:  // corners: the dimension that gives the larger window leads
      // With aspect 2, a corner drag to 400x150 compares 200 with 150, so the width leads and the
      // result is 400x200.
      if (static_cast<float>(w_drag) / a >= static_cast<float>(h_drag))
        width = w_drag, height = h_for_w;
      else
        width = w_for_h, height = h_drag;
      break;
  }

  PhysicalRect out = proposed;
  // The dragged edges move and the opposite edges stay put. A left or top drag keeps right or
  // bottom fixed and recomputes the other edge from the new size.
  const bool moves_left = edge == ResizeEdge::kLeft || edge == ResizeEdge::kTopLeft || edge == ResizeEdge::kBottomLeft;
  const bool moves_top = edge == ResizeEdge::kTop || edge == ResizeEdge::kTopLeft || edge == ResizeEdge::kTopRight;
  if (moves_left)
    out.left = sat_i32(std::int64_t{out.right} - width);
  else
    out.right = sat_i32(std::int64_t{out.left} + width);
  if (moves_top)
    out.top = sat_i32(std::int64_t{out.bottom} - height);
  else
    out.bottom = sat_i32(std::int64_t{out.top} + height);
  return out;
}

PhysicalBox border_box(const MonitorArea& monitor, const DeviceRect& region) {
  const std::int64_t left = region_left(monitor, region);
  const std::int64_t top = region_top(monitor, region);
  // The border box is the region grown by kBorderPx on each side: it is 6 pixels wider and taller
  // and starts 3 pixels above and to the left.
  return {{sat_i32(left - kBorderPx), sat_i32(top - kBorderPx)},
          {sat_u32(std::int64_t{region.width} + 2 * kBorderPx), sat_u32(std::int64_t{region.height} + 2 * kBorderPx)}};
}

PhysicalSize controls_size(PairKind kind, float scale) {
  const double s = effective_scale(scale);
  double w = 0;
  double h = 0;
  switch (kind) {
    case PairKind::kGif:
      w = 260, h = 52;
      break;
    case PairKind::kVideo:
      w = 340, h = 56;
      break;
    case PairKind::kScroll:
      w = 320, h = 150;
      break;
  }
  // Sizes truncate rather than round: the video bar at scale 1.33 is 452 wide (from 452.2) and 74
  // high (from 74.48).
  return {sat_u32(std::trunc(w * s)), sat_u32(std::trunc(h * s))};
}

PhysicalPoint recorder_controls_position(const MonitorArea& monitor, const DeviceRect& region,
                                         PhysicalSize controls) {
  const auto [left, top, w, h, cw, ch, mx, my, mw, mh] = controls_frame(monitor, region, controls);

  // Centred on the region horizontally and clamped to the monitor. It goes below the region when
  // that fits with the gap, otherwise above, but never above the monitor's top.
  const std::int64_t x = clamp_low_wins(left + w / 2 - cw / 2, mx, mx + mw - cw);
  const std::int64_t y = top + h + ch + kControlsGap <= my + mh ? top + h + kControlsGap
                                                               : std::max(top - ch - kControlsGap, my);
  return {sat_i32(x), sat_i32(y)};
}

namespace {
bool boxes_overlap(std::int64_t ax, std::int64_t ay, std::int64_t aw, std::int64_t ah, std::int64_t bx,
                   std::int64_t by, std::int64_t bw, std::int64_t bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}
}  // namespace

RecorderControlsPlacement recorder_controls_placement(const MonitorArea& monitor, const std::vector<MonitorArea>& others,
                                                      const DeviceRect& region, PhysicalSize controls) {
  const auto [left, top, w, h, cw, ch, mx, my, mw, mh] = controls_frame(monitor, region, controls);
  auto at = [](std::int64_t x, std::int64_t y) { return PhysicalPoint{sat_i32(x), sat_i32(y)}; };
  // Named copies: clang 14 cannot capture structured bindings.
  auto off_region = [cw = cw, ch = ch, left = left, top = top, w = w, h = h](std::int64_t x, std::int64_t y) {
    return !boxes_overlap(x, y, cw, ch, left, top, w, h);
  };

  // The tries run in order: the usual spot if it clears the region, then right and then left of
  // the region at its vertical centre, then bottom-centre of each other monitor large enough to
  // hold it. The flag is true only when every try fails and the usual, overlapping spot comes
  // back.
  const PhysicalPoint usual = recorder_controls_position(monitor, region, controls);
  if (off_region(usual.x, usual.y)) return {usual, false};
  const std::int64_t yc = clamp_low_wins(top + h / 2 - ch / 2, my, my + mh - ch);
  const bool fits_height = ch <= mh;
  if (fits_height && left + w + kControlsGap + cw <= mx + mw) return {at(left + w + kControlsGap, yc), false};
  if (fits_height && left - kControlsGap - cw >= mx) return {at(left - kControlsGap - cw, yc), false};
  for (const MonitorArea& other : others) {
    if (cw > other.width || ch > other.height) continue;
    const std::int64_t x = std::int64_t{other.x} + other.width / 2 - cw / 2;
    const std::int64_t y = std::int64_t{other.y} + other.height - ch - kControlsGap;
    if (off_region(x, y)) return {at(x, y), false};
  }
  return {usual, true};
}

ScrollPlacement scroll_controls_placement(const MonitorArea& monitor, const DeviceRect& region,
                                          PhysicalSize controls) {
  const auto [left, top, w, h, cw, ch, mx, my, mw, mh] = controls_frame(monitor, region, controls);

  const std::int64_t xc = clamp_low_wins(left + w / 2 - cw / 2, mx, mx + mw - cw);
  const std::int64_t yc = clamp_low_wins(top + h / 2 - ch / 2, my, my + mh - ch);

  ScrollPlacement out{{}, region};
  auto at = [](std::int64_t x, std::int64_t y) { return PhysicalPoint{sat_i32(x), sat_i32(y)}; };
  // Tries below, above, right and left of the region in that order, each only when the controls
  // fit on that side with the gap.
  if (top + h + ch + kControlsGap <= my + mh) {
    out.controls = at(xc, top + h + kControlsGap);
  } else if (top - ch - kControlsGap >= my) {
    out.controls = at(xc, top - ch - kControlsGap);
  } else if (left + w + cw + kControlsGap <= mx + mw) {
    out.controls = at(left + w + kControlsGap, yc);
  } else if (left - cw - kControlsGap >= mx) {
    out.controls = at(left - cw - kControlsGap, yc);
  } else {
    // The region fills the monitor: the controls go over it near the bottom, and the region ends above them.
    const std::int64_t y = std::max(my + mh - ch - kScrollBottomInset, my);
    out.controls = at(xc, y);
    // On a 1080-high monitor at y=0 with a full-height region and 150-high controls, y =
    // 1080-150-10 = 920 and the cut is 920-0-13 = 907. The cut is never below 50, and it only ever
    // shortens the region.
    const std::int64_t cut = std::max(y - top - kControlsGap, kMinScrollHeight);
    if (cut < h) out.region.height = static_cast<std::uint32_t>(cut);
  }
  return out;
}

}  // namespace morvane::geom
