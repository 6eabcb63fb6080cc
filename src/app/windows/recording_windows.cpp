// The border + controls pairs that surround the region of a GIF or video recording or a scrolling capture.
#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "app/windows/window_ops.hpp"
#include "base/command_error.hpp"

namespace morvane {

namespace {

using namespace window_ops;

constexpr std::uint32_t kBorderRingPx = 3;

struct Pair {
  PairKind kind = PairKind::kGif;
  std::string_view border_label;
  std::string_view border_url;
  std::string_view border_title;
  std::string_view controls_label;
  std::string controls_url;
  std::string_view controls_title;
  bool controls_focused = false;
  bool excluded_from_capture = false;  // kept out of the recorded frames
  bool closes_border_on_failure = false;
};

constexpr std::string_view kGifBorder = "gif-border";
constexpr std::string_view kGifControls = "gif-controls";
constexpr std::string_view kVideoBorder = "video-border";
constexpr std::string_view kVideoControls = "video-controls";
constexpr std::string_view kScrollBorder = "scroll-border";
constexpr std::string_view kScrollControls = "scroll-controls";

void close_pair(App& app, std::string_view border, std::string_view controls) {
  Shell& shell = app.shell();
  shell.post_and_wait([&] {
    if (shell.has_window(border)) shell.close(border);
    if (shell.has_window(controls)) shell.close(controls);
  });
}

// Opens the pair around `region` (already cut, for a scrolling capture) with the controls at `controls_at`.
// Throws the error of the window that failed.
void open_pair(App& app, const Pair& pair, const MonitorArea& monitor, const DeviceRect& region,
               PhysicalPoint controls_at, PhysicalSize controls_size) {
  Shell& shell = app.shell();
  const geom::PhysicalBox border = geom::border_box(monitor, region);
  const geom::PhysicalBox controls{controls_at, controls_size};
  const std::string border_label(pair.border_label);
  const std::string controls_label(pair.controls_label);

  std::optional<std::string> error;
  shell.post_and_wait([&] {
    // Built hidden and shown once shaped, so the region is never covered, not even for one frame.
    WindowSpec b = floating_spec(border_label, std::string(pair.border_url), std::string(pair.border_title),
                                 geom::to_logical(border, monitor.scale_factor), false);
    b.visible = false;
    b.unmanaged = true;  // exactly 3 px outside the region, even where that is off the screen
    if (auto cause = shell.build_window(b)) {
      error = "border window failed: " + *cause;
      return;
    }
    shell.set_position(border_label, border.position);
    shell.set_size(border_label, border.size);
    shell.set_ignore_cursor_events(border_label, true);
    shell.set_frame_shape(border_label, kBorderRingPx);
    if (pair.excluded_from_capture) shell.set_excluded_from_capture(border_label);
    shell.show(border_label);

    const WindowSpec c = floating_spec(controls_label, pair.controls_url, std::string(pair.controls_title),
                                       geom::to_logical(controls, monitor.scale_factor), pair.controls_focused);
    if (auto cause = shell.build_window(c)) {
      error = "controls window failed: " + *cause;
      if (pair.closes_border_on_failure) shell.close(border_label);
      return;
    }
    shell.set_position(controls_label, controls.position);
    shell.set_size(controls_label, controls.size);
    if (pair.excluded_from_capture) shell.set_excluded_from_capture(controls_label);
  });
  if (error) throw CommandError(*error);
}

}  // namespace

void open_gif_recording_windows(App& app, const MonitorArea& monitor, const DeviceRect& region,
                                std::uint64_t delay_ms) {
  const Pair pair{PairKind::kGif,
                  kGifBorder,
                  "recorder.html?role=border",
                  "Morvane Recording",
                  kGifControls,
                  "recorder.html?delay=" + std::to_string(delay_ms) + "&max=60",
                  "Morvane Recording Controls",
                  true,
                  false,
                  false};
  const PhysicalSize size = geom::controls_size(PairKind::kGif, monitor.scale_factor);
  open_pair(app, pair, monitor, region, geom::recorder_controls_position(monitor, region, size), size);
}

void open_video_recording_windows(App& app, const MonitorArea& monitor, const DeviceRect& region,
                                  std::uint64_t delay_ms, bool microphone, bool system_audio) {
  const Pair pair{PairKind::kVideo,
                  kVideoBorder,
                  "recorder.html?role=border",
                  "Morvane Recording",
                  kVideoControls,
                  "recorder.html?kind=video&delay=" + std::to_string(delay_ms) + "&mic=" + (microphone ? "1" : "0") +
                      "&sys=" + (system_audio ? "1" : "0") + "&max=7200",
                  "Morvane Recording Controls",
                  true,
                  true,
                  false};
  const PhysicalSize size = geom::controls_size(PairKind::kVideo, monitor.scale_factor);
  open_pair(app, pair, monitor, region, geom::recorder_controls_position(monitor, region, size), size);
}

DeviceRect open_scroll_capture_windows(App& app, const MonitorArea& monitor, const DeviceRect& region) {
  // Enter and Escape reach the running capture through its transient hotkeys, so the controls take no
  // focus. A border left alone after a failure would stay on top, click-through, until quit.
  const Pair pair{PairKind::kScroll,
                  kScrollBorder,
                  "scroll.html?role=border",
                  "Morvane Scrolling Capture",
                  kScrollControls,
                  "scroll.html",
                  "Morvane Scrolling Capture Controls",
                  false,
                  false,
                  true};
  const PhysicalSize size = geom::controls_size(PairKind::kScroll, monitor.scale_factor);
  const geom::ScrollPlacement placement = geom::scroll_controls_placement(monitor, region, size);
  open_pair(app, pair, monitor, placement.region, placement.controls, size);
  return placement.region;
}

void close_gif_recording_windows(App& app) { close_pair(app, kGifBorder, kGifControls); }
void close_video_recording_windows(App& app) { close_pair(app, kVideoBorder, kVideoControls); }
void close_scroll_capture_windows(App& app) { close_pair(app, kScrollBorder, kScrollControls); }

}  // namespace morvane
