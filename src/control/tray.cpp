#include "control/tray.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "base/task_pool.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"
#include "control/recording_error.hpp"
#include "control/startup.hpp"
#include "record/gif.hpp"
#include "record/video_session.hpp"
#include "scroll/session.hpp"

namespace morvane {

namespace {

void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Runs body on a detached thread. A thread that cannot be created must not end the process (a recording
// may be running), so the item's own failure report says so instead.
void start_thread(App& app, void (*body)(App&), const std::function<void(App&, const std::string&)>& report) {
  if (!spawn_detached([&app, body] { body(app); })) report(app, "failed to spawn thread");
}

// Runs a capture start and prints "[tray] <what> capture failed: <error>" when it fails.
template <class F>
void logged(const char* what, F&& start) {
  try {
    start();
  } catch (const std::exception& e) {
    log_line(std::string("[tray] ") + what + " capture failed: " + e.what());
  }
}

void show_main(App& app, bool unminimize) {
  if (!app.shell().has_window("main")) return;
  app.shell().show("main");
  if (unminimize) app.shell().unminimize("main");
  app.shell().focus("main");
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu() {
  return {
      {"capture_area", "Capture Area"},
      {"capture_fullscreen", "Fullscreen"},
      {"capture_window", "Window"},
      {"gif", "Record GIF"},
      {"video", "Record Video"},
      {"scroll", "Scrolling Capture"},
      {"ocr", "OCR Text"},
      {"", "", true},
      {"history", "History"},
      {"unlock_pins", "Unlock All Pins"},
      {"close_pins", "Close All Pins"},
      {"settings", "Settings"},
      {"", "", true},
      {"quit", "Quit"},
  };
}

void build_tray(App& app) {
  std::vector<TrayMenuEntry> menu = tray_menu();
  Tray* tray = app.platform().tray;
  if (!tray) throw std::runtime_error("no notification-area facility");
  std::optional<RgbaImage> icon = tray->default_window_icon();
  if (!icon) throw std::runtime_error("no default window icon");
  TraySpec spec;
  spec.id = "main-tray";
  spec.title = app.config().product_name;
  spec.tooltip = "Morvane";
  spec.icon = std::move(*icon);
  spec.menu = std::move(menu);
  spec.menu_on_left_click = false;
  tray->build(
      spec, [&app](const std::string& id) { on_tray_menu_event(app, id); },
      [&app](const TrayEvent& event) { on_tray_icon_event(app, event); });
}

void tray_capture_area_thread(App& app) {
  logged("area", [&] { begin_capture_session(app, CaptureMode::kArea); });
}

void tray_capture_fullscreen_thread(App& app) {
  logged("fullscreen", [&] { (void)capture_fullscreen(app); });
}

void tray_capture_window_thread(App& app) { capture_window_from_tray(app); }

void tray_capture_ocr_thread(App& app) {
  logged("ocr", [&] { begin_capture_session(app, CaptureMode::kOcr); });
}

void tray_capture_scroll_thread(App& app) {
  logged("scroll", [&] {
    if (scroll_session_active(app)) throw std::runtime_error("already capturing");
    begin_capture_session(app, CaptureMode::kScroll);
  });
}

void tray_record_gif_thread(App& app) {
  try {
    if (gif_session_active(app)) throw std::runtime_error("already recording");
    begin_capture_session(app, CaptureMode::kGif);
  } catch (const std::exception& e) {
    emit_recording_error(app, "gif capture", e.what());
  }
}

void tray_record_video_thread(App& app) {
  try {
    begin_video_capture(app);
  } catch (const std::exception& e) {
    emit_recording_error(app, "video capture", e.what());
  }
}

void on_tray_menu_event(App& app, std::string_view id) {
  const auto report = [](const char* what) {
    return [what](App&, const std::string& error) { log_line(std::string("[tray] ") + what + " failed: " + error); };
  };
  if (id == "capture_area") {
    start_thread(app, tray_capture_area_thread, report("area capture"));
  } else if (id == "capture_fullscreen") {
    start_thread(app, tray_capture_fullscreen_thread, report("fullscreen capture"));
  } else if (id == "capture_window") {
    // On a thread of its own as well: the capture first closes the quick-access overlay and waits for the
    // main loop to take it off the screen, which it cannot do while this handler holds it.
    start_thread(app, tray_capture_window_thread, report("window capture"));
  } else if (id == "gif") {
    start_thread(app, tray_record_gif_thread,
                 [](App& a, const std::string& error) { emit_recording_error(a, "gif capture", error); });
  } else if (id == "video") {
    start_thread(app, tray_record_video_thread,
                 [](App& a, const std::string& error) { emit_recording_error(a, "video capture", error); });
  } else if (id == "scroll") {
    start_thread(app, tray_capture_scroll_thread, report("scroll capture"));
  } else if (id == "ocr") {
    start_thread(app, tray_capture_ocr_thread, report("ocr capture"));
  } else if (id == "history") {
    show_main(app, false);
  } else if (id == "unlock_pins") {
    try {
      unlock_pins(app);
    } catch (const std::exception& e) {
      log_line(std::string("[tray] unlock pins failed: ") + e.what());
    }
  } else if (id == "close_pins") {
    try {
      close_pin_windows(app);
    } catch (const std::exception& e) {
      log_line(std::string("[tray] close pins failed: ") + e.what());
    }
  } else if (id == "settings") {
    try {
      open_settings_window(app);
    } catch (const std::exception& e) {
      log_line(std::string("[tray] settings failed: ") + e.what());
    }
  } else if (id == "quit") {
    quit_app(app);
  }
}

void on_tray_icon_event(App& app, const TrayEvent& event) {
  if (event.kind == TrayEventKind::kClick && event.button == TrayButton::kLeft &&
      event.state == TrayButtonState::kUp)
    show_main(app, true);
}

}  // namespace morvane
