// The scrolling-capture worker: a grab every 50 ms, stitched, with progress, preview, idle and slow-device
// events, then the save.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "app/app.hpp"
#include "base/png.hpp"
#include "capture/save.hpp"
#include "scroll/preview.hpp"
#include "scroll/session.hpp"
#include "scroll/stitcher.hpp"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// kSettleLimit bounds the wait for the first frame; kSettlePoll is the pause between its grabs.
constexpr milliseconds kSettleLimit{1500};
constexpr milliseconds kSettlePoll{10};
constexpr milliseconds kGrabInterval{50};
// A failing grab is retried every 50 ms until failures have lasted 2000 ms.
constexpr milliseconds kFailureRetry{50};
constexpr std::int64_t kFailureLimitMs = 2000;
constexpr std::int64_t kPreviewIntervalMs = 220;
constexpr std::int64_t kIdleAfterMs = 2500;
// The slow-device event fires once when the smoothed grab time passes 42.5 ms. Each new grab
// weighs 0.2 in it, so from an average of 40, one 60 ms grab gives 0.2 × 60 + 0.8 × 40 = 44 and
// sends it.
constexpr double kSlowDeviceMs = 42.5;
constexpr double kNewestWeight = 0.2;

// Truncates to whole milliseconds, so a span of 2.9 ms counts as 2.
std::int64_t whole_ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

// Whether the frame shows the top rows of `image` (alpha aside: the grabs and the frozen screen may differ
// there).
bool shows(const RgbaImage& frame, const RgbaImage& image) {
  // Same width and no more rows means the frame's bytes line up with a prefix of the image's
  // bytes, its top rows. An odd pixel count is refused because the loop reads two pixels at a
  // time.
  if (frame.width != image.width || frame.height > image.height || frame.pixels.size() % 8 != 0) return false;
  // On an 8-byte little-endian load of two RGBA pixels, the mask keeps the six colour bytes and
  // drops both alpha bytes.
  constexpr std::uint64_t kRgb = 0x00FFFFFF00FFFFFFULL;
  for (std::size_t i = 0; i < frame.pixels.size(); i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, frame.pixels.data() + i, 8);
    std::memcpy(&b, image.pixels.data() + i, 8);
    if ((a ^ b) & kRgb) return false;
  }
  return true;
}

// Why the loop ended: it picks the notice emitted and whether a last frame is taken before the
// save.
enum class ExitReason { kStop = 1, kMaxHeight, kInterrupted };

class Worker {
 public:
  Worker(App& app, const ScrollSessionArgs& args, const ScrollWorkerSources& sources)
      : app_(app), args_(args), clock_(*sources.clock), open_grabber_(sources.open_grabber) {}

  Result<> run();

 private:
  void emit(std::string_view event, const Json& payload) { app_.shell().emit(event, payload); }
  void emit_progress() { emit("scroll-progress", Json{{"height", stitcher_.height}}); }
  void send_preview();
  // Grabs into frame_.
  Result<> grab();
  Result<> grab_first_frame();

  App& app_;
  // Held by reference, like open_grabber_: the arguments and the factory must outlive the worker,
  // which scroll_session_thread keeps within one call.
  const ScrollSessionArgs& args_;
  LoopClock& clock_;
  const std::function<std::unique_ptr<ScreenGrabber>()>& open_grabber_;
  std::unique_ptr<ScreenGrabber> grabber_;
  std::int32_t grab_x_ = 0;
  std::int32_t grab_y_ = 0;
  DeviceRect rect_;
  // Every grab writes here; stitcher_take_frame may hand back the previous reference's buffer, so
  // after a push these pixels are not the frame that was pushed.
  RgbaImage frame_;
  ScrollStitcher stitcher_;
};

Result<> Worker::grab() {
  try {
    // grab_x_ and grab_y_ are screen coordinates set in run: the monitor's origin plus the clamped
    // rectangle's offset.
    grabber_->grab(grab_x_, grab_y_, rect_.width, rect_.height, frame_);
    return {};
  } catch (const std::exception& e) {
    return Failure{"capture_region failed", e.what()};
  }
}

// The overlay's windows are unmapped before the worker starts, but what was under them is drawn again in
// its own time, a quarter second and more on a loaded machine, and till then the screen still shows the
// overlay. The first frame is the first grab that shows the page again: as it was frozen, or anything but
// the overlay's last picture. A screen that still shows it at the limit is taken as it is.
Result<> Worker::grab_first_frame() {
  const ScrollStartScreens& screens = args_.screens;
  const Clock::time_point limit = clock_.now() + kSettleLimit;
  for (;;) {
    // A failed grab ends the wait with its failure. Without an overlay picture the first grab is
    // kept. The limit is checked only after a grab, so at 1500 ms the latest grab is kept as it
    // is.
    if (Result<> grabbed = grab(); !grabbed.ok()) return grabbed;
    if (!screens.overlay || !shows(frame_, *screens.overlay)) return {};
    if (screens.frozen && shows(frame_, *screens.frozen)) return {};
    if (clock_.now() >= limit) return {};
    clock_.sleep_until(clock_.now() + kSettlePoll);
  }
}

void Worker::send_preview() {
  // Nothing is sent when scroll_preview gives no image; a PNG encoding failure skips only this
  // preview.
  const std::optional<RgbaImage> preview = scroll_preview(stitcher_);
  if (!preview) return;
  std::string url;
  try {
    url = png_data_url(*preview);
  } catch (const std::exception&) {
    return;  // no preview this time
  }
  emit("scroll-preview", Json{{"png", std::move(url)}, {"w", preview->width}, {"h", preview->height}});
}

Result<> Worker::run() {
  std::vector<MonitorDesc> monitors;
  try {
    // No screen facility, or monitors() throwing, fails the session before any grab.
    if (!app_.platform().screen) return Failure{"", "no screen-capture facility"};
    monitors = app_.platform().screen->monitors();
  } catch (const std::exception& e) {
    return Failure{"", e.what()};
  }
  const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const MonitorDesc& m) { return m.id == args_.monitor_id; });
  if (monitor == monitors.end()) return Failure{"", "monitor not found"};
  rect_ = scroll_capture_rect(args_.rect, *monitor);
  // Added in 64 bits and then narrowed, so the sum of two 32-bit values cannot overflow during the
  // addition.
  grab_x_ = static_cast<std::int32_t>(std::int64_t{monitor->x} + rect_.x);
  grab_y_ = static_cast<std::int32_t>(std::int64_t{monitor->y} + rect_.y);

  try {
    grabber_ = open_grabber_();
  } catch (const std::exception& e) {
    return Failure{"capture_region failed", e.what()};
  }
  // The stitcher is built only from the settled first frame, and progress reports its height at
  // once.
  if (Result<> grabbed = grab_first_frame(); !grabbed.ok()) return grabbed;
  stitcher_ = stitcher_init(frame_);
  emit_progress();

  Clock::time_point last_preview = clock_.now();
  Clock::time_point last_activity = last_preview;
  std::optional<Clock::time_point> failing_since;
  double average_ms = 0;
  bool appended = false;
  bool slow_sent = false;
  bool idle_sent = false;
  ExitReason reason = ExitReason::kStop;

  for (;;) {
    if (args_.flags.stop->load()) {
      reason = ExitReason::kStop;
      break;
    }
    const Clock::time_point t0 = clock_.now();
    if (Result<> grabbed = grab(); !grabbed.ok()) {
      // failing_since marks the first failure of a run. Only a pass that reaches the loop's end
      // resets it, so 2000 ms counts consecutive failures only.
      if (!failing_since) failing_since = clock_.now();
      if (whole_ms(clock_.now() - *failing_since) < kFailureLimitMs) {
        clock_.sleep_until(clock_.now() + kFailureRetry);
        continue;
      }
      // Failures lasting 2000 ms before any kAppended fail the session with nothing saved. After
      // one, the loop ends and what was stitched is saved with the interrupted notice.
      if (!appended) return grabbed;
      emit("scroll-notice", Json{{"message", kNoticeInterrupted}});
      reason = ExitReason::kInterrupted;
      break;
    }

    const double capture_ms = static_cast<double>(whole_ms(clock_.now() - t0));
    // Measured from before the grab, so this is capture time, not stitching. An average of 0 is
    // seeded by the measured time; a 0 ms grab keeps it at 0, and the next grab seeds it again.
    average_ms = average_ms == 0 ? capture_ms : kNewestWeight * capture_ms + (1 - kNewestWeight) * average_ms;
    if (average_ms > kSlowDeviceMs && !slow_sent) {
      slow_sent = true;
      emit("scroll-slow-device", nullptr);
    }

    bool grew = false;
    // kTrackingLost counts as growth for previews and the idle timer but does not set appended.
    // kScrolledBack only rearms the idle event; kNoMovement and kNoMatchYet change nothing here.
    switch (stitcher_take_frame(stitcher_, frame_)) {
      case PushResult::kAppended:
        last_activity = clock_.now();
        emit_progress();
        appended = true;
        grew = true;
        break;
      case PushResult::kTrackingLost:
        last_activity = clock_.now();
        emit("scroll-tracking-lost", nullptr);
        emit_progress();
        grew = true;
        break;
      case PushResult::kScrolledBack:
        last_activity = clock_.now();
        idle_sent = false;
        break;
      case PushResult::kNoMovement:
      case PushResult::kNoMatchYet:
        break;
    }
    if (grew) {
      // Previews are throttled to one per 220 ms; growth inside that window sends none until a
      // later growth.
      if (whole_ms(clock_.now() - last_preview) >= kPreviewIntervalMs) {
        last_preview = clock_.now();
        send_preview();
      }
      idle_sent = false;
    }
    // scroll-idle fires once after 2500 ms without an append, lost tracking or a scroll back, and
    // only once something was appended; growth or scrolling back rearms it.
    if (appended && !idle_sent && whole_ms(clock_.now() - last_activity) >= kIdleAfterMs) {
      emit("scroll-idle", nullptr);
      idle_sent = true;
    }
    // The capture stops at the first push that takes the height past kScrollMaxHeightRows, not at
    // reaching it.
    if (stitcher_.height > kScrollMaxHeightRows) {
      reason = ExitReason::kMaxHeight;
      break;
    }
    const Clock::duration spent = clock_.now() - t0;
    // Sleeps until t0 + 50 ms, so a 20 ms pass waits 30 ms; a pass over 50 ms starts the next grab
    // at once.
    if (spent < kGrabInterval) clock_.sleep_until(t0 + kGrabInterval);
    failing_since.reset();
  }

  // Checked after any exit, so a cancel flag that is set discards the capture whichever reason
  // ended the loop.
  if (args_.flags.cancel->load()) return {};  // discarded: nothing saved, no notice

  if (reason == ExitReason::kStop) {
    // What the user saw when pressing Done is included.
    if (grab().ok()) stitcher_take_frame(stitcher_, frame_);
    if (stitcher_.skipped) emit("scroll-notice", Json{{"message", kNoticeSkipped}});
  } else if (reason == ExitReason::kMaxHeight) {
    emit("scroll-notice", Json{{"message", kNoticeMaxHeight}});
  }

  try {
    // stitcher_finish takes the stitcher by value, so stitcher_ is not used after this. A
    // bad_alloc from it or a failed save both become a Failure.
    const StitchedImage image = stitcher_finish(std::move(stitcher_));
    save_capture_image(app_, image.view(), CaptureKind::kScroll);
  } catch (const std::exception& e) {
    return Failure{"", e.what()};
  }
  return {};
}

}  // namespace

// Clamps the origin to non-negative values and each side to at least kScrollMinSide; only a side
// widened here is slid back.
DeviceRect scroll_capture_rect(const DeviceRect& rect, const MonitorDesc& monitor) {
  DeviceRect out = rect;
  out.x = std::max(out.x, 0);
  out.y = std::max(out.y, 0);
  out.width = std::max(out.width, kScrollMinSide);
  out.height = std::max(out.height, kScrollMinSide);
  // Only the minimum can push a selection over the far edge; slide it back instead of failing the grab.
  const auto slide = [](std::int32_t start, std::uint32_t side, std::uint32_t limit) {
    // With a side of 100 at x = 1900 on a 1920-wide monitor, 2000 > 1920, so x becomes 1820; a
    // side wider than the monitor gives 0.
    if (std::int64_t{start} + side <= limit) return start;
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{limit} - side));
  };
  if (rect.width < kScrollMinSide) out.x = slide(out.x, out.width, monitor.width);
  if (rect.height < kScrollMinSide) out.y = slide(out.y, out.height, monitor.height);
  return out;
}

Result<> scroll_session_thread(App& app, const ScrollSessionArgs& args, const ScrollWorkerSources& sources) {
  // The worker lives on this call's stack, so the references it holds to args and sources stay
  // valid for the whole of run.
  Worker worker(app, args, sources);
  return worker.run();
}

}  // namespace morvane
