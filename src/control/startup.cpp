#include "control/startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app.hpp"
#include "app/net/analytics.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/log.hpp"
#include "capture/session.hpp"
#include "control/hotkeys.hpp"
#include "control/tray.hpp"
#include "history/maintenance.hpp"
#include "record/temp_files.hpp"

namespace morvane {

namespace {

[[noreturn]] void default_fatal(const std::string& message) {
  log_line("", message);
  _exit(1);
}

FatalHandler g_fatal = nullptr;

void fatal(const std::string& message) {
  if (g_fatal) {
    g_fatal(message);  // a test handler throws to leave setup_app
    return;
  }
  default_fatal(message);
}

}  // namespace

void set_fatal_handler(FatalHandler handler) { g_fatal = handler; }

bool in_wayland_session(const char* wayland_display, const char* session_type) {
  return (wayland_display && *wayland_display) || (session_type && std::string_view(session_type) == "wayland");
}

bool has_hidden_flag(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

void app_started_task(App& app) {
  // Nothing is sent while the key or the endpoint is empty; a failure is logged once and never shown.
  const AppConfig& c = app.config();
  track_usage_event(AnalyticsConfig{c.analytics_endpoint, c.analytics_app_key, c.version}, "app_started");
}

void setup_app(App& app) {
  // On XWayland the root window shows only X11 clients: every other window would come out black.
  if (in_wayland_session(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"))) {
    log_line("setup", "a Wayland session: only X11 windows can be captured");
    if (Desktop* desktop = app.platform().desktop)
      (void)desktop->notify(kWaylandNoticeTitle, kWaylandNoticeBody);
  }

  try {
    build_tray(app);
  } catch (const std::exception& e) {
    log_line("setup", std::string("tray init failed: ") + e.what());
  }

  // Said once, at start: later registrations answer the settings page, which marks the rows itself.
  if (auto notice = unavailable_shortcuts_notice(register_shortcut_set(app)))
    if (Desktop* desktop = app.platform().desktop) (void)desktop->notify(notice->title, notice->body);

  app.tasks().spawn([&app] { app_started_task(app); });

  if (!settings_autostart_initialized(app)) {
    try {
      if (!app.platform().autostart) throw std::runtime_error("no autostart registrar");
      app.platform().autostart->enable();
    } catch (const std::exception& e) {
      log_line("autostart", std::string("enable on first run failed: ") + e.what());
    }
    mark_autostart_initialized(app);
  }

  if (!has_hidden_flag(app.args()) && app.shell().has_window("main")) {
    app.shell().show("main");
    app.shell().focus("main");
  } else {
    preload_overlays_once(app);  // with no main window to wait for
  }

  auto data_dir = app.data_dir();
  if (!data_dir) return fatal("no app data dir");

  try {
    open_history_database(app, *data_dir);
  } catch (const std::exception& e) {
    return fatal(std::string("db init failed: ") + e.what());
  }

  if (!spawn_detached([&app] { startup_db_maintenance_thread(app); }) ||
      !spawn_detached([&app] { recover_and_sweep_recordings(app); }) ||
      !spawn_detached([&app] { wal_checkpoint_thread(app); }))
    return fatal("failed to spawn thread");
}

void preload_overlays_once(App& app) {
  if (app.state().overlays_preloaded.exchange(true)) return;
  app.tasks().spawn([&app] {
    preload_capture_overlays(app, [&app] { return capture_all_monitors(app); });
    if (Screen* screen = app.platform().screen)
      screen->watch_monitors([&app] { app.tasks().spawn([&app] { refresh_capture_overlays(app); }); });
    preload_recorder_controls(app);
    preload_qao_window(app);
    preload_ocr_window(app);
  });
}

bool on_main_window_event(App& app, std::string_view label, WindowEvent event) {
  // Ready before they are asked for, so the first capture shows as fast as the next; but after the main
  // window, whose start their web process and page would slow down.
  if (label == "main" && event == WindowEvent::kMapped) preload_overlays_once(app);
  if (label == "main" && event == WindowEvent::kCloseRequested) {
    app.shell().hide("main");
    return true;
  }
  if (label == "ocr" && event == WindowEvent::kCloseRequested) return close_ocr_window_to_standby(app);
  // A key recorder still listening when its window went: nothing else would take the grabs up again.
  if (label == "settings" && (event == WindowEvent::kDestroyed || event == WindowEvent::kHidden))
    app.tasks().spawn([&app] { resume_paused_shortcuts(app); });
  return false;
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string&) {
  if (has_hidden_flag(args)) return;
  if (!app.shell().has_window("main")) return;
  app.shell().show("main");
  app.shell().unminimize("main");
  app.shell().focus("main");
}

}  // namespace morvane
