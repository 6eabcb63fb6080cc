#pragma once
// The placement rules of the window factory as pure functions. Inputs and results are physical (device)
// pixels of the virtual desktop unless a name says logical; a window is built at logical = physical / s.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/capture_types.hpp"
#include "platform/screen.hpp"
#include "platform/shell.hpp"

namespace morvane {

// The monitor that holds a recording or scrolling region.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale_factor = 1.0f;
};

// The three kinds of border + controls pairs.
enum class PairKind { kGif = 1, kVideo = 2, kScroll = 3 };

namespace geom {

// Saturating conversions: below the range gives the minimum, above it the maximum, NaN gives 0.
std::int32_t sat_i32(double v);
std::uint32_t sat_u32(double v);
std::int32_t sat_i32(std::int64_t v);
std::uint32_t sat_u32(std::int64_t v);
// A scale factor of 0 or below (or NaN) counts as 1.
double effective_scale(double scale);

struct PhysicalBox {
  PhysicalPoint position;
  PhysicalSize size;
};
struct LogicalBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
// The builder's units for a physical box on a monitor of this scale.
LogicalBox to_logical(const PhysicalBox& box, double scale);

// The quick-access overlay in the corner of the primary monitor that "qaoPosition" selects: a text that
// ends with "left" is on the left, one that begins with "top" at the top; 12 px (scaled) from the edges.
PhysicalBox qao_box(std::string_view position, const MonitorDesc& primary);

// The first monitor, in list order, whose rectangle holds the point.
std::optional<MonitorDesc> monitor_containing(const std::vector<MonitorDesc>& monitors, std::int32_t x,
                                              std::int32_t y);
// The colour picker 18 px (scaled) below right of the cursor, flipped left at the monitor's right edge,
// pushed up at its bottom edge, then kept inside the monitor.
PhysicalBox color_picker_box(std::int32_t cursor_x, std::int32_t cursor_y, const MonitorDesc& monitor);

// Pins cascade at 120, 152, ... 280 logical and then start again; n counts from 1.
double pin_cascade_offset(std::uint64_t n);
struct LogicalSize {
  double width = 0;
  double height = 0;
};
// An image of device pixels on a monitor of `scale`: one image pixel on one device pixel, shrunk to fit
// 760 x 460 logical keeping its proportions, never below 160 x 100 logical.
LogicalSize pin_size(std::uint32_t image_width, std::uint32_t image_height, double scale);
// width / height as a 32-bit float; nullopt when it is 0, infinite or NaN (the pin then resizes freely).
std::optional<float> pin_aspect(std::uint32_t image_width, std::uint32_t image_height);
// The rectangle a pin takes when the user drags `edge` to `proposed`: the image's proportions, at least
// 120 px wide and, when its height is dragged, at least 60 px and the height that goes with 120 px; the
// edges opposite the dragged ones stay put. Computed in 32-bit floats, so the sizes match the ratio's own
// precision.
PhysicalRect pin_resize_rect(ResizeEdge edge, const PhysicalRect& proposed, float aspect);

// The click-through frame 3 px outside a region (region x and y relative to the monitor; negative = 0).
PhysicalBox border_box(const MonitorArea& monitor, const DeviceRect& region);
// The controls window's physical size for its kind, truncated toward zero.
PhysicalSize controls_size(PairKind kind, float scale);
// GIF and video controls: centred under the region 13 px below it, else 13 px above it (not above the
// monitor's top), kept inside the monitor horizontally.
PhysicalPoint recorder_controls_position(const MonitorArea& monitor, const DeviceRect& region,
                                         PhysicalSize controls);
struct RecorderControlsPlacement {
  PhysicalPoint position;
  // No monitor had room for them outside the region: they lie over it, and must be out of the way before
  // the recording's first frame.
  bool over_region = false;
};
// GIF and video controls, kept off the region wherever there is room: the rule above when that keeps
// them off it; else 13 px right of the region, else left of it (vertically centred, inside the monitor);
// else centred 13 px above the bottom of the first other monitor (`others`: every monitor but the
// region's) that holds them; else where the rule above puts them, over the region.
RecorderControlsPlacement recorder_controls_placement(const MonitorArea& monitor, const std::vector<MonitorArea>& others,
                                                      const DeviceRect& region, PhysicalSize controls);
struct ScrollPlacement {
  PhysicalPoint controls;
  DeviceRect region;  // the region to capture: the given one, its height possibly reduced
};
// Scrolling-capture controls: below, above, right of, left of the region, whichever fits first; when
// none does they sit over the region near the monitor's bottom and the region is cut to end 13 px above.
ScrollPlacement scroll_controls_placement(const MonitorArea& monitor, const DeviceRect& region,
                                          PhysicalSize controls);

}  // namespace geom
}  // namespace morvane
