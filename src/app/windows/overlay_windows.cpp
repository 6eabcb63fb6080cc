// The capture overlays, the flash after a full-screen capture and the quick-access overlay.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "app/windows/window_ops.hpp"
#include "base/command_error.hpp"
#include "base/log.hpp"

namespace morvane {

namespace {

using namespace window_ops;

constexpr std::string_view kOverlayPrefix = "capture-";
constexpr std::string_view kFlash = "flash";
constexpr std::string_view kQao = "qao";
constexpr std::string_view kOcr = "ocr";
constexpr int kFlashCloseDelayMs = 800;
constexpr double kQaoWidth = 320;
constexpr double kQaoHeight = 296;
// The black the overlay page lays over its canvas of the frozen screen while nothing is selected (its
// Dimming layer, web/src/pages/capture/Overlay.tsx); the window's backdrop is shown under the same.
constexpr double kOverlayDimming = 0.25;

std::string overlay_label(std::uint32_t monitor_id) { return std::string(kOverlayPrefix) + std::to_string(monitor_id); }

WindowSpec overlay_spec(const MonitorRect& monitor) {
  const std::string id = std::to_string(monitor.id);
  const geom::PhysicalBox box{{monitor.x, monitor.y}, {monitor.width, monitor.height}};
  WindowSpec spec = floating_spec(overlay_label(monitor.id), "capture.html?monitor=" + id, "Morvane Capture",
                                  geom::to_logical(box, monitor.scale_factor), monitor.is_primary);
  // The page is transparent over the frozen screen of its own window, which the display shows dimmed
  // from the map on, until the page's canvas of it covers it.
  spec.backdrop = true;
  spec.backdrop_dimming = kOverlayDimming;
  // Over the panels too: a window manager keeps a window it manages out of their struts (a top panel moved
  // the overlay, and the frozen screen on it, down by its height) and stacks docks above it.
  spec.unmanaged = true;
  return spec;
}

// The frozen pixels of each monitor in the stored session, shared, not copied.
std::vector<SharedBytes> session_pixels(App& app, const std::vector<MonitorRect>& monitors) {
  std::vector<SharedBytes> out(monitors.size());
  auto slot = app.state().capture_session.lock();
  if (!*slot) return out;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorShot* shot = find_monitor_shot(**slot, monitors[i].id);
    if (shot && shot->monitor.width == monitors[i].width && shot->monitor.height == monitors[i].height)
      out[i] = shot->rgba;
  }
  return out;
}

// Whether the window's page was built for the monitor's scale (window_ops::built_for_scale).
bool built_for_scale(Shell& shell, std::string_view label, const MonitorRect& monitor) {
  return window_ops::built_for_scale(shell, label, monitor.scale_factor);
}

// One overlay, on the main thread: re-use the window when it comes back visible, else build it (hidden
// until it has the frozen screen under its page: the window has no alpha, so without its backdrop it would
// map black).
Result<> show_overlay(Shell& shell, const MonitorRect& monitor, const SharedBytes& pixels) {
  const std::string label = overlay_label(monitor.id);
  const geom::PhysicalBox box{{monitor.x, monitor.y}, {monitor.width, monitor.height}};

  if (shell.has_window(label) && !built_for_scale(shell, label, monitor)) shell.close(label);
  if (shell.has_window(label)) {
    shell.set_position(label, box.position);
    shell.set_size(label, box.size);
    shell.show(label);
    if (monitor.is_primary) shell.focus(label);
    if (shell.is_visible(label)) return {};
    // A window that will not come back is replaced; close waits, so the label is free again.
    shell.close(label);
  }

  WindowSpec spec = overlay_spec(monitor);
  spec.visible = false;
  if (Result<> built = shell.build_window(spec); !built.ok()) return Failure{"overlay build failed", built.failure().cause};
  if (pixels) shell.set_backdrop(label, monitor.width, monitor.height, pixels);
  shell.set_position(label, box.position);
  shell.set_size(label, box.size);
  shell.show(label);
  if (monitor.is_primary) shell.focus(label);
  return {};
}

// Each pass over a frozen frame (the grab's conversion, the backdrop, the memfd) writes into memory kept
// from the last session; the first session after start would pay for touching all of it for the first
// time, so one grab now fills each and leaves it kept: the pool's buffers, every overlay's backdrop (its
// upload image and its pixmaps in the X server) and its memfd (its page is handed this grab and never
// takes it: there is no session to load).
void prepare_frame_buffers(App& app, const std::function<CaptureSession()>& grab) {
  Shell& shell = app.shell();
  // The display's memory for a session, touched a little at a time here so that neither this warm-up
  // session nor the first real one holds the display for long.
  if (Screen* screen = app.platform().screen) {
    screen->prepare_monitor_captures();
    if (const auto monitors = window_ops::monitors(screen))
      for (const MonitorDesc& m : *monitors) shell.prepare_backdrop(overlay_label(m.id), m.width, m.height);
  }
  CaptureSession warm;
  try {
    warm = grab();
  } catch (const std::exception& e) {
    log_line("overlay", std::string("frame buffers not prepared: ") + e.what());
    return;
  }
  // A capture that came during the preload has shown its overlays, or waits for this lock to: its
  // windows keep its own picture (this one taken away after it, they dimmed the page over stale frames).
  const std::lock_guard pictures(app.state().overlay_pictures);
  for (const MonitorShot& shot : warm.monitors) {
    const MonitorDesc& m = shot.monitor;
    const std::string label = overlay_label(m.id);
    if (!shell.has_window(label) || shell.is_visible(label)) continue;
    shell.set_backdrop(label, m.width, m.height, shot.rgba);
    shell.set_backdrop(label, 0, 0, nullptr);  // kept as the spare
    shell.share_frozen_screen(label, m.id, m.width, m.height, shot.rgba);
  }
}

}  // namespace

void show_capture_overlays(App& app, const std::vector<MonitorRect>& monitors) {
  Shell& shell = app.shell();
  const std::vector<SharedBytes> pixels = session_pixels(app, monitors);
  const std::lock_guard pictures(app.state().overlay_pictures);
  // The overlay of a monitor that is gone is released; the others are re-used.
  shell.post_and_wait([&] {
    for (const auto& label : labels_with_prefix(shell, kOverlayPrefix)) {
      const bool current = std::any_of(monitors.begin(), monitors.end(),
                                       [&](const MonitorRect& m) { return overlay_label(m.id) == label; });
      if (!current) shell.close(label);
    }
  });
  trace_step("overlays: stale ones closed");
  // Before the windows map: the frozen screen under each page (converted here, off the main loop), which
  // the display shows from the map on, so no overlay is ever seen empty; the window keeps its page's own
  // picture off the screen until the page has drawn the new session.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const std::string label = overlay_label(monitors[i].id);
    if (!pixels[i] || !shell.has_window(label)) continue;
    shell.set_backdrop(label, monitors[i].width, monitors[i].height, pixels[i]);
    trace_step("overlays: backdrop set");
  }

  std::optional<Failure> first_error;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorRect& monitor = monitors[i];
    std::optional<Failure> error;
    shell.post_and_wait([&] {
      if (Result<> up = show_overlay(shell, monitor, pixels[i]); !up.ok()) error = up.failure();
    });
    trace_step("overlays: shown");
    if (!error) {
      ++shown;
      continue;
    }
    log_line("overlay", "monitor " + std::to_string(monitor.id) + " failed: " + error->text());
    if (!first_error) first_error = std::move(error);
  }
  // Then each page gets the pixels through shared memory (so its call for them needs no bridge), copied
  // here, and is told to load the session: a new page finds them waiting when it asks.
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (pixels[i])
      shell.share_frozen_screen(overlay_label(monitors[i].id), monitors[i].id, monitors[i].width, monitors[i].height,
                                pixels[i]);
  }
  trace_step("overlays: frozen screen shared");
  shell.emit("capture-reset", Json(nullptr));
  // With no overlay up the session could never be completed or cancelled from the screen: report it.
  // Some overlays up is a usable session; the failed ones have their log lines.
  if (shown == 0 && first_error) throw CommandError(first_error->text());
}

namespace {

// `to_standby`: each page is also drawn once more off the screen, back in standby (Shell::hide_to_standby),
// so that the next capture's first frame is its only one: its web view otherwise still held the last
// capture's picture, and the page's return to standby was drawn at the next show, a frame ahead of it.
void hide_overlays(App& app, bool to_standby) {
  Shell& shell = app.shell();
  shell.post_and_wait([&shell, to_standby] {
    for (const auto& label : labels_with_prefix(shell, kOverlayPrefix)) {
      if (to_standby) shell.hide_to_standby(label);
      else shell.hide(label);
      shell.set_backdrop(label, 0, 0, nullptr);
    }
    shell.sync_display();
  });
}

}  // namespace

void hide_capture_overlays(App& app) { hide_overlays(app, true); }

void preload_capture_overlays(App& app, const std::function<CaptureSession()>& grab) {
  const auto monitors = window_ops::monitors(app.platform().screen);
  if (!monitors) return;
  Shell& shell = app.shell();
  for (const MonitorRect& monitor : *monitors) {
    WindowSpec spec = overlay_spec(monitor);
    spec.visible = false;
    spec.draw_ahead = true;
    shell.post_and_wait([&] {
      if (shell.has_window(spec.label)) return;
      if (Result<> built = shell.build_window(spec); !built.ok())
        log_line("overlay", "monitor " + std::to_string(monitor.id) + " preload failed: " + built.failure().cause);
    });
  }
  prepare_frame_buffers(app, grab);
}

void remake_stale_standby_windows(App& app, const std::vector<MonitorRect>& monitors) {
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorRect& m) { return m.is_primary; });
  if (primary == monitors.end()) return;
  Shell& shell = app.shell();
  // Their CSS pixels would be another size than the windows around them.
  bool card = false, ocr = false;
  shell.post_and_wait([&] {
    auto stale = [&](std::string_view label) {
      return shell.has_window(label) && !shell.is_visible(label) && !built_for_scale(shell, label, *primary);
    };
    if ((card = stale(kQao))) {
      app.state().qao_standby = false;
      shell.close(kQao);
    }
    if (!shell.has_window(kQao) && app.state().qao_made_after.exchange(false)) card = true;
    if ((ocr = stale(kOcr))) {
      app.state().ocr_standby = false;
      shell.close(kOcr);
    }
  });
  if (card) preload_qao_window(app);
  if (ocr) preload_ocr_window(app);
  remake_stale_recorder_controls(app, primary->scale_factor);
}

void refresh_capture_overlays(App& app) {
  Screen* screen = app.platform().screen;
  const auto monitors = window_ops::monitors(screen);
  if (!monitors) return;
  Shell& shell = app.shell();
  // The overlays of a session on the screen are left to it; the next session places them anew.
  std::vector<MonitorRect> built;
  shell.post_and_wait([&] {
    for (const auto& label : labels_with_prefix(shell, kOverlayPrefix)) {
      const bool current = std::any_of(monitors->begin(), monitors->end(),
                                       [&](const MonitorRect& m) { return overlay_label(m.id) == label; });
      if (!current && !shell.is_visible(label)) shell.close(label);
    }
    for (const MonitorRect& monitor : *monitors) {
      const std::string label = overlay_label(monitor.id);
      if (shell.has_window(label)) {
        if (shell.is_visible(label)) continue;
        const auto size = shell.inner_size(label);
        if (size && size->width == monitor.width && size->height == monitor.height &&
            built_for_scale(shell, label, monitor)) {
          shell.set_position(label, {monitor.x, monitor.y});
          continue;
        }
        // Made anew at its new size or scale, so that its page draws such a frame now, not at the capture.
        shell.close(label);
      }
      WindowSpec spec = overlay_spec(monitor);
      spec.visible = false;
      spec.draw_ahead = true;
      if (Result<> made = shell.build_window(spec); !made.ok()) {
        log_line("overlay", "monitor " + std::to_string(monitor.id) + " not made ahead: " + made.failure().cause);
        continue;
      }
      shell.set_position(label, {monitor.x, monitor.y});
      built.push_back(monitor);
    }
  });
  if (screen) screen->prepare_monitor_captures();
  for (const MonitorRect& m : built) shell.prepare_backdrop(overlay_label(m.id), m.width, m.height);
  remake_stale_standby_windows(app, *monitors);
  log_line("overlay", "made ahead for the new layout: " + std::to_string(monitors->size()) + " monitor(s), " +
                          std::to_string(built.size()) + " overlay(s) built");
}

std::chrono::steady_clock::time_point hide_capture_overlays_for_recording(App& app) {
  // Not drawn off the screen: that would take the processor from the recording's start.
  hide_overlays(app, false);
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
}

void wait_until_settled(std::chrono::steady_clock::time_point settled_at) { std::this_thread::sleep_until(settled_at); }

void show_capture_flash(App& app, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                        float scale) {
  Shell& shell = app.shell();
  const geom::PhysicalBox box{{x, y}, {width, height}};
  bool built = false;
  shell.post_and_wait([&] {
    if (shell.has_window(kFlash)) return;  // no second flash while one is showing
    WindowSpec spec = floating_spec(std::string(kFlash), "capture.html?flash=1", "Morvane",
                                    geom::to_logical(box, scale), false);
    spec.unmanaged = true;
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      log_line("overlay", "flash window failed: " + built.failure().cause);  // the capture itself is saved
      return;
    }
    shell.set_position(kFlash, box.position);
    shell.set_size(kFlash, box.size);
    shell.set_ignore_cursor_events(kFlash, true);
    built = true;
  });
  if (!built) return;
  try {
    std::thread([&app] { flash_close_thread(app); }).detach();
  } catch (const std::exception&) {
    // Without the timer the flash page still closes its own window after its fade.
  }
}

void flash_close_thread(App& app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(kFlashCloseDelayMs));
  Shell& shell = app.shell();
  shell.post([&shell] { shell.close(kFlash); });
}

namespace {

// The card's window, placed in the corner "qaoPosition" names on the primary monitor; `box` is set to its
// physical place when that monitor is known.
WindowSpec qao_spec(App& app, std::string url, const std::optional<MonitorDesc>& primary,
                    std::optional<geom::PhysicalBox>& box) {
  const std::string position = settings_qao_position(app);
  WindowSpec spec = floating_spec(std::string(kQao), std::move(url), "Morvane QAO", {800, 500, kQaoWidth, kQaoHeight},
                                  false);
  spec.page_shape = true;
  spec.page_compositing = false;
  if (primary) {
    box = geom::qao_box(position, *primary);
    const double s = geom::effective_scale(primary->scale_factor);
    spec.x = box->position.x / s;
    spec.y = box->position.y / s;
  }
  return spec;
}

}  // namespace

void preload_qao_window(App& app) {
  std::optional<geom::PhysicalBox> box;
  WindowSpec spec = qao_spec(app, "qao.html?standby=1", primary_monitor(app.platform().screen), box);
  spec.visible = false;
  spec.draw_ahead = true;
  Shell& shell = app.shell();
  shell.post_and_wait([&] {
    if (shell.has_window(kQao)) return;
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      log_line("qao", "card not made ahead: " + built.failure().cause);
      return;
    }
    if (box) {
      shell.set_position(kQao, box->position);
      shell.set_size(kQao, box->size);
    }
  });
}

void show_qao_window(App& app) {
  Shell& shell = app.shell();
  // The setting and the monitor are read here, off the main thread; only the window work is posted.
  const std::optional<MonitorDesc> primary = primary_monitor(app.platform().screen);
  std::optional<geom::PhysicalBox> box;
  const WindowSpec spec = qao_spec(app, "qao.html", primary, box);

  const bool standby = app.state().qao_standby.load();
  shell.post_and_wait([&] {
    // A page made ahead that has not said it listens may miss the capture, and one made for the scale
    // before a change the layout watch has not yet taken would draw at the old zoom: a new window instead.
    const bool stale = primary && !built_for_scale(shell, kQao, *primary);
    if ((!standby || stale) && shell.has_window(kQao) && !shell.is_visible(kQao)) {
      app.state().qao_standby = false;
      shell.close(kQao);
    }
    if (shell.has_window(kQao)) {
      // A card on the screen is only shown again (its page refreshes itself on "capture-complete"); one
      // waiting in standby goes where a new one would.
      if (box && !shell.is_visible(kQao)) {
        shell.set_position(kQao, box->position);
        shell.set_size(kQao, box->size);
      }
      shell.show(kQao);
      trace_step("qao: shown");
      return;
    }
    if (Result<> built = shell.build_window(spec); !built.ok()) {
      log_line("overlay", "quick-access window failed: " + built.failure().cause);  // the capture itself is saved
      return;
    }
    app.state().qao_made_after = true;
    if (box) {
      shell.set_position(kQao, box->position);
      shell.set_size(kQao, box->size);
    }
  });
}

void note_page_standby(App& app, std::string_view label) {
  if (label == kQao) app.state().qao_standby = true;
  if (label == kOcr) app.state().ocr_standby = true;
}

void close_qao_window(App& app) {
  Shell& shell = app.shell();
  bool closed = false;
  shell.post_and_wait([&] {
    // A card in standby is no window on the screen: nothing to wait for.
    if (!shell.is_visible(kQao)) return;
    // The card made ahead waits off the screen for the next capture, its page back in standby; any
    // other is closed.
    if (!shell.hide_to_standby(kQao)) shell.close(kQao);
    shell.sync_display();
    closed = true;
  });
  if (closed) std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
}

}  // namespace morvane
