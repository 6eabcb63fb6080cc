// The scrolling-capture session: its slot, its start, the thread body around the worker, and the
// completing command.
#include "scroll/session.hpp"

#include <exception>
#include <thread>

#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/log.hpp"
#include "base/task_pool.hpp"
#include "capture/save.hpp"
#include "capture/session.hpp"
#include "record/session_slot.hpp"
#include "scroll/transient_hotkeys.hpp"

namespace morvane {
namespace {

ScrollWorkerSources platform_sources(App& app, LoopClock& clock) {
  ScrollWorkerSources sources;
  sources.open_grabber = [&app]() -> std::unique_ptr<ScreenGrabber> {
    if (!app.platform().screen) throw std::runtime_error("no screen-capture facility");
    return app.platform().screen->open_grabber();
  };
  sources.clock = &clock;
  return sources;
}

// The region as the overlay shows it, grabbed before it goes; none when the grab fails (the first frame is
// then the first grab).
std::shared_ptr<const RgbaImage> overlay_picture(App& app, const MonitorDesc& monitor, const DeviceRect& rect) {
  try {
    if (!app.platform().screen) return nullptr;
    auto picture = std::make_shared<RgbaImage>();
    app.platform().screen->open_grabber()->grab(static_cast<std::int32_t>(std::int64_t{monitor.x} + rect.x),
                                                static_cast<std::int32_t>(std::int64_t{monitor.y} + rect.y),
                                                rect.width, rect.height, *picture);
    return picture;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

bool scroll_session_active(App& app) { return session_running(app.state().scroll_session); }

void stop_scroll_session(App& app, bool save) { request_session_stop(app.state().scroll_session, save); }

void start_scroll_session(App& app, std::uint32_t monitor_id, const DeviceRect& rect, ScrollStartScreens screens) {
  ScrollSessionArgs args{monitor_id, rect, ScrollSession{}, std::move(screens)};
  claim_session_slot(app.state().scroll_session, args.flags, "already capturing");
  const bool spawned = spawn_detached([&app, args] {
    scroll_capture_thread(app, args, platform_sources(app, monotonic_clock()));
  });
  if (spawned) return;
  // Without a worker nothing would ever empty the slot or close the windows the command opened.
  empty_session_slot(app.state().scroll_session);
  close_scroll_capture_windows(app);
  throw CommandError("failed to spawn scroll capture thread");
}

void begin_scroll_capture(App& app) {
  if (scroll_session_active(app)) throw CommandError("already capturing");
  begin_capture_session(app, CaptureMode::kScroll);
}

void complete_scroll_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect) {
  CaptureSession session = take_capture_session(app);
  const MonitorShot* shot = find_monitor_shot(session, monitor_id);
  if (!shot) throw CommandError("monitor not found");

  if (rect.height < kScrollMinSessionHeight) {
    // Too low to scroll through: the selection itself is the capture.
    const RgbaImage crop = crop_from_session(session, monitor_id, rect);
    session = CaptureSession{};
    hide_capture_overlays(app);
    save_capture_image(app, crop, CaptureKind::kScroll);
    return;
  }

  const MonitorDesc& m = shot->monitor;
  const MonitorArea monitor{m.x, m.y, m.width, m.height, m.scale_factor};
  // The worker grabs the live screen; of the frozen one only the region is kept, to tell the page again.
  ScrollStartScreens screens{std::make_shared<const RgbaImage>(crop_from_session(session, monitor_id, rect)),
                             overlay_picture(app, m, rect)};
  session = CaptureSession{};
  hide_capture_overlays(app);
  const DeviceRect region = open_scroll_capture_windows(app, monitor, rect);
  start_scroll_session(app, monitor_id, region, std::move(screens));
}

void scroll_capture_thread(App& app, const ScrollSessionArgs& args, const ScrollWorkerSources& sources) {
  set_transient_hotkeys(app, true);
  std::optional<Failure> failure;
  try {
    if (Result<> captured = scroll_session_thread(app, args, sources); !captured.ok()) failure = captured.failure();
  } catch (const std::exception& e) {
    failure = Failure{"", e.what()};
  } catch (...) {
    failure = Failure{"", "unknown error"};
  }
  set_transient_hotkeys(app, false);
  empty_session_slot(app.state().scroll_session);
  if (failure) {
    log_line("scroll", "capture failed: " + failure->text());
    app.shell().emit("scroll-error", Json{{"message", failure->text()}});
  }
  close_scroll_capture_windows(app);
}

}  // namespace morvane
