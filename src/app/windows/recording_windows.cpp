// The border + controls pairs that surround the region of a GIF or video recording or a scrolling capture.
//
// A recording's border is a plain frame the display server draws by itself (Shell::show_frame): a page
// the size of the region for a 3 px ring would cost the server a full-window surface and the web process
// a page load at every start. Its controls are made ahead: a hidden toolbar page of each kind waits in
// standby ("recorder.html?kind=…&standby=1") and is handed its recording's query when one opens, so Enter
// shows a loaded page instead of starting a web view; a new one is made ahead once the recording's
// windows close. When they do, the toolbar is hidden and waits for the next recording ("recorder-close"
// unmounts its toolbar) rather than closed, since a new page costs a web process's start at the end of
// every recording. A page not yet in standby (still loading) is replaced by a fresh build.
// The toolbars are painted without the engine's GL compositor: with GL in software their first frame
// after the show comes several times later composited than painted, and Stop is in that frame.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/recording_limits.hpp"
#include "app/windows/window_factory.hpp"
#include "app/windows/window_ops.hpp"
#include "base/command_error.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

using namespace window_ops;

constexpr std::uint32_t kBorderRingPx = 3;
// The theme's danger red, the same in every theme (web/src/shared/styles/theme.css, --danger).
constexpr std::uint32_t kBorderRgb = 0xFF3B30;
// A scrolling capture's: the light theme's accent blue (--accent), as its page drew it.
constexpr std::uint32_t kScrollBorderRgb = 0x007AFF;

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
constexpr std::string_view kRecordingTitle = "Morvane Recording";
constexpr std::string_view kControlsTitle = "Morvane Recording Controls";

std::string_view controls_label_of(PairKind kind) { return kind == PairKind::kVideo ? kVideoControls : kGifControls; }
std::string standby_url(PairKind kind) {
  return kind == PairKind::kVideo ? "recorder.html?kind=video&standby=1" : "recorder.html?kind=gif&standby=1";
}

// Whether the label's page was made ahead and reported standby; either way it is no longer "ahead" after
// this: the recording takes it (and hands it back when its windows close), or replaces it.
bool take_standby(App& app, std::string_view label) {
  auto ahead = app.state().recorder_ahead.lock();
  ahead->built.erase(std::string(label));
  const bool standby = ahead->standby.erase(std::string(label)) > 0;
  if (standby) ahead->handed.insert(std::string(label));
  return standby;
}

// A toolbar page handed the recording that is closing goes back to standby: hidden, its toolbar unmounted,
// ready for the next. Answers false for any other (built with the recording's whole address).
bool return_to_standby(App& app, std::string_view label) {
  {
    auto ahead = app.state().recorder_ahead.lock();
    if (ahead->handed.erase(std::string(label)) == 0) return false;
  }
  Shell& shell = app.shell();
  bool kept = false;
  shell.post_and_wait([&] {
    if (!shell.has_window(label)) return;
    shell.hide(label);
    // Queued after the hide: the page unmounts a toolbar nobody sees.
    shell.emit_to(label, "recorder-close", Json(nullptr));
    kept = true;
  });
  if (!kept) return false;
  auto ahead = app.state().recorder_ahead.lock();
  ahead->built.insert(std::string(label));
  ahead->standby.insert(std::string(label));
  return true;
}

bool made_ahead(App& app, std::string_view label) {
  return app.state().recorder_ahead.lock()->built.contains(std::string(label));
}

// A toolbar made ahead for another scale is no longer ahead: a recording builds its own, and the closing
// of the recording's windows makes one ahead again.
void forget_ahead(App& app, std::string_view label) {
  auto ahead = app.state().recorder_ahead.lock();
  ahead->built.erase(std::string(label));
  ahead->standby.erase(std::string(label));
}

// A toolbar made ahead and never handed a recording is not the pair's: it stays.
void close_pair(App& app, std::string_view border, std::string_view controls) {
  Shell& shell = app.shell();
  const bool keep_controls = made_ahead(app, controls);
  shell.post_and_wait([&] {
    shell.close_frame(border);
    if (shell.has_window(border)) shell.close(border);
    if (!keep_controls && shell.has_window(controls)) shell.close(controls);
  });
}

// The hidden toolbar page of this kind, made ahead on the main loop when there is none.
void post_standby_controls(App& app, PairKind kind) {
  Shell& shell = app.shell();
  shell.post([&app, &shell, kind] {
    const std::string label(controls_label_of(kind));
    if (shell.has_window(label)) return;
    // Placed and sized when a recording opens it.
    const PhysicalSize size = geom::controls_size(kind, 1.0f);
    WindowSpec spec = floating_spec(label, standby_url(kind), std::string(kControlsTitle),
                                    geom::to_logical({{0, 0}, size}, 1.0), true);
    spec.visible = false;
    spec.page_shape = true;
    spec.page_compositing = false;
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      log_line("recorder", "toolbar not made ahead: " + built.failure().cause);
      return;
    }
    app.state().recorder_ahead.lock()->built.insert(label);
  });
}

// The region's border: the display server's own frame where the shell has one, else a click-through
// page shaped to a ring.
Result<> show_border(Shell& shell, const Pair& pair, const MonitorArea& monitor, const geom::PhysicalBox& border) {
  const std::string label(pair.border_label);
  if (shell.has_frame(label) || shell.has_window(label))
    return Failure{"border window failed", "a window labelled " + label + " already exists"};
  // The frame lies in exact device pixels; a page's window cannot under GDK's window scale 2 (its place
  // and ring are whole GTK pixels), which laid a scroll's ring over the region's edge in every frame.
  const std::uint32_t rgb = pair.kind == PairKind::kScroll ? kScrollBorderRgb : kBorderRgb;
  if (shell.show_frame(label, pair.border_title, border.position, border.size, kBorderRingPx, rgb)) return {};
  // Built hidden and shown once shaped, so the region is never covered, not even for one frame.
  WindowSpec b = floating_spec(label, std::string(pair.border_url), std::string(pair.border_title),
                               geom::to_logical(border, monitor.scale_factor), false);
  b.visible = false;
  b.unmanaged = true;  // exactly 3 px outside the region, even where that is off the screen
  if (Result<> built = shell.build_window(b); !built.ok()) return Failure{"border window failed", built.failure().cause};
  shell.set_position(label, border.position);
  shell.set_size(label, border.size);
  shell.set_ignore_cursor_events(label, true);
  shell.set_frame_shape(label, kBorderRingPx);
  if (pair.excluded_from_capture) shell.set_excluded_from_capture(label);
  shell.show(label);
  return {};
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

  // A toolbar in standby is handed its recording first: the event goes through the main loop ahead of
  // the show below, so the page has its state before it maps.
  // One made ahead before the desktop's scale changed would lay its page on other device pixels.
  if (pair.kind != PairKind::kScroll && !built_for_scale(shell, controls_label, monitor.scale_factor))
    forget_ahead(app, controls_label);
  const bool standby = pair.kind != PairKind::kScroll && take_standby(app, controls_label);
  if (standby) {
    const std::string query = pair.controls_url.substr(pair.controls_url.find('?') + 1);
    shell.emit_to(controls_label, "recorder-open", Json{{"query", query}});
  }

  std::optional<std::string> error;
  shell.post_and_wait([&] {
    if (Result<> shown = show_border(shell, pair, monitor, border); !shown.ok()) {
      error = shown.failure().text();
      return;
    }
    auto place = [&] {
      shell.set_position(controls_label, controls.position);
      shell.set_size(controls_label, controls.size);
      if (pair.excluded_from_capture) shell.set_excluded_from_capture(controls_label);
    };
    if (standby && shell.has_window(controls_label) && !shell.is_visible(controls_label)) {
      place();
      shell.show(controls_label);
      if (pair.controls_focused) shell.focus(controls_label);
      trace_step("recorder: standby toolbar shown");
      return;
    }
    // A page made ahead that never reported standby is still loading: a fresh one with the whole address.
    // A visible one belongs to a running recording and is left alone (its build below fails).
    if (pair.kind != PairKind::kScroll && shell.has_window(controls_label) && !shell.is_visible(controls_label))
      shell.close(controls_label);
    WindowSpec c = floating_spec(controls_label, pair.controls_url, std::string(pair.controls_title),
                                 geom::to_logical(controls, monitor.scale_factor), pair.controls_focused);
    c.page_shape = true;
    c.page_compositing = pair.kind == PairKind::kScroll;
    if (Result<> built = shell.build_window(c); !built.ok()) {
      error = "controls window failed: " + built.failure().cause;
      if (pair.closes_border_on_failure) {
        shell.close_frame(border_label);
        if (shell.has_window(border_label)) shell.close(border_label);
      }
      return;
    }
    place();
    trace_step("recorder: toolbar built");
  });
  if (error) throw CommandError(*error);
}

// Every monitor but the region's, for the controls to go to when the region leaves no room beside it.
std::vector<MonitorArea> other_monitors(App& app, const MonitorArea& monitor) {
  std::vector<MonitorArea> out;
  const auto all = window_ops::monitors(app.platform().screen);
  if (!all) return out;
  for (const MonitorDesc& m : *all) {
    if (m.x == monitor.x && m.y == monitor.y && m.width == monitor.width && m.height == monitor.height) continue;
    out.push_back({m.x, m.y, m.width, m.height, m.scale_factor});
  }
  return out;
}

PhysicalPoint recorder_controls_at(App& app, const MonitorArea& monitor, const DeviceRect& region, PhysicalSize size) {
  return geom::recorder_controls_placement(monitor, other_monitors(app, monitor), region, size).position;
}

}  // namespace

void open_gif_recording_windows(App& app, const MonitorArea& monitor, const DeviceRect& region,
                                std::uint64_t delay_ms) {
  const Pair pair{.kind = PairKind::kGif,
                  .border_label = kGifBorder,
                  .border_url = "recorder.html?role=border",
                  .border_title = kRecordingTitle,
                  .controls_label = kGifControls,
                  .controls_url = "recorder.html?delay=" + std::to_string(delay_ms) +
                                  "&max=" + std::to_string(kGifMaxLength.count()),
                  .controls_title = kControlsTitle,
                  .controls_focused = true};
  const PhysicalSize size = geom::controls_size(PairKind::kGif, monitor.scale_factor);
  open_pair(app, pair, monitor, region, recorder_controls_at(app, monitor, region, size), size);
}

void open_video_recording_windows(App& app, const MonitorArea& monitor, const DeviceRect& region,
                                  std::uint64_t delay_ms, bool microphone, bool system_audio) {
  const Pair pair{.kind = PairKind::kVideo,
                  .border_label = kVideoBorder,
                  .border_url = "recorder.html?role=border",
                  .border_title = kRecordingTitle,
                  .controls_label = kVideoControls,
                  .controls_url = "recorder.html?kind=video&delay=" + std::to_string(delay_ms) +
                                  "&mic=" + (microphone ? "1" : "0") + "&sys=" + (system_audio ? "1" : "0") +
                                  "&max=" + std::to_string(kVideoMaxDuration.count()),
                  .controls_title = kControlsTitle,
                  .controls_focused = true,
                  .excluded_from_capture = true};
  const PhysicalSize size = geom::controls_size(PairKind::kVideo, monitor.scale_factor);
  open_pair(app, pair, monitor, region, recorder_controls_at(app, monitor, region, size), size);
}

DeviceRect open_scroll_capture_windows(App& app, const MonitorArea& monitor, const DeviceRect& region) {
  // Enter and Escape reach the running capture through its transient hotkeys, so the controls take no
  // focus. A border left alone after a failure would stay on top, click-through, until quit.
  const Pair pair{.kind = PairKind::kScroll,
                  .border_label = kScrollBorder,
                  .border_url = "scroll.html?role=border",
                  .border_title = "Morvane Scrolling Capture",
                  .controls_label = kScrollControls,
                  .controls_url = "scroll.html",
                  .controls_title = "Morvane Scrolling Capture Controls",
                  .closes_border_on_failure = true};
  const PhysicalSize size = geom::controls_size(PairKind::kScroll, monitor.scale_factor);
  const geom::ScrollPlacement placement = geom::scroll_controls_placement(monitor, region, size);
  open_pair(app, pair, monitor, placement.region, placement.controls, size);
  return placement.region;
}

void close_gif_recording_windows(App& app) {
  const bool kept = return_to_standby(app, kGifControls);
  close_pair(app, kGifBorder, kGifControls);
  if (!kept) post_standby_controls(app, PairKind::kGif);
}
void close_video_recording_windows(App& app) {
  const bool kept = return_to_standby(app, kVideoControls);
  close_pair(app, kVideoBorder, kVideoControls);
  if (!kept) post_standby_controls(app, PairKind::kVideo);
}
void close_scroll_capture_windows(App& app) { close_pair(app, kScrollBorder, kScrollControls); }

void preload_recorder_controls(App& app) {
  post_standby_controls(app, PairKind::kGif);
  post_standby_controls(app, PairKind::kVideo);
}

void remake_stale_recorder_controls(App& app, double scale_factor) {
  Shell& shell = app.shell();
  for (const PairKind kind : {PairKind::kGif, PairKind::kVideo}) {
    const std::string label(controls_label_of(kind));
    bool closed = false;
    shell.post_and_wait([&] {
      // One handed to a recording is its own until the recording's windows close.
      if (!made_ahead(app, label) || shell.is_visible(label) || built_for_scale(shell, label, scale_factor)) return;
      forget_ahead(app, label);
      shell.close(label);
      closed = true;
    });
    if (closed) post_standby_controls(app, kind);
  }
}

void note_recorder_standby(App& app, std::string_view label) {
  auto ahead = app.state().recorder_ahead.lock();
  // Only a page still waiting ahead; one taken or replaced meanwhile reports too late.
  if (ahead->built.contains(std::string(label))) ahead->standby.insert(std::string(label));
}

bool clear_recorder_controls_from_region(App& app, PairKind kind, const DeviceRect& global_region) {
  Shell& shell = app.shell();
  const std::string label(controls_label_of(kind));
  bool hidden = false;
  shell.post_and_wait([&] {
    if (!shell.is_visible(label)) return;
    const auto at = shell.outer_position(label);
    const auto size = shell.inner_size(label);
    if (!at || !size) return;
    const std::int64_t x = at->x, y = at->y, w = size->width, h = size->height;
    const std::int64_t rx = global_region.x, ry = global_region.y, rw = global_region.width, rh = global_region.height;
    if (!(x < rx + rw && rx < x + w && y < ry + rh && ry < y + h)) return;
    shell.hide(label);
    shell.sync_display();
    hidden = true;
  });
  // The windows below repaint what the toolbar covered before the first frame is taken.
  if (hidden) std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  return hidden;
}

}  // namespace morvane
