#include "control/tray.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/recording_watch.hpp"
#include "app/windows/window_factory.hpp"
#include "base/log.hpp"
#include "base/task_pool.hpp"
#include "control/action_starts.hpp"
#include "control/recording_error.hpp"
#include "control/quit.hpp"
#include "control/startup.hpp"
#include "record/recordings.hpp"

namespace morvane {

namespace {

// "[tray] <what> failed: <error>", and the user is told.
void report_failure(App& app, const ActionStart& start, const std::string& error) {
  if (start.recording) return emit_recording_error(app, start.what, error);
  log_line("tray", std::string(start.what) + " failed: " + error);
  tell_action_failure(app, start, error);
}

// Longer than any panel takes to hide its menu; a menu still up then is captured rather than the action lost.
constexpr std::chrono::milliseconds kMenuGoneLimit{1000};

void tray_action_thread(App& app, Action action) {
  const ActionStart& start = action_start(action);
  // Every action here grabs the screen, which must not hold the menu the item was chosen from.
  if (Tray* tray = app.platform().tray) tray->wait_until_menu_gone(kMenuGoneLimit);
  try {
    start.start(app);
  } catch (const std::exception& e) {
    report_failure(app, start, e.what());
  }
}

void show_main(App& app, bool unminimize) {
  if (!app.shell().has_window("main")) return;
  app.shell().show("main");
  if (unminimize) app.shell().unminimize("main");
  app.shell().focus("main");
}

// A menu item: a capture item starts its action on a thread of its own (the window capture too: it first
// closes the quick-access overlay and waits for the main loop to take it off the screen, which it cannot
// do while this handler holds it); the others run on the main thread, and a failure is logged as
// "[tray] <what> failed: <error>".
struct TrayItem {
  std::string_view id;
  std::string_view label;
  std::optional<Action> action;
  std::string_view what = {};
  void (*run)(App&) = nullptr;
  bool visible = true;  // in the menu from the start
};

// Shown only while a GIF or video records: a full-screen recording's toolbar hides once recording starts,
// and this is then the one way to stop it.
constexpr std::string_view kStopRecordingItem = "stop_recording";

void show_stop_recording_while_recording(App& app) {
  if (Tray* tray = app.platform().tray) tray->set_item_visible(std::string(kStopRecordingItem), recording_running(app));
}

const TrayItem kSeparator{};

const TrayItem kItems[] = {
    {kStopRecordingItem, "Stop recording", std::nullopt, "stop recording", [](App& app) { (void)stop_recordings(app); },
     false},
    {"capture_area", "Capture Area", Action::kArea},
    {"capture_fullscreen", "Fullscreen", Action::kFullscreen},
    {"capture_window", "Window", Action::kWindow},
    {"gif", "Record GIF", Action::kGif},
    {"video", "Record Video", Action::kVideo},
    {"scroll", "Scrolling Capture", Action::kScroll},
    {"ocr", "OCR Text", Action::kOcr},
    kSeparator,
    {"history", "History", std::nullopt, "history", [](App& app) { show_main(app, false); }},
    {"unlock_pins", "Unlock All Pins", std::nullopt, "unlock pins", unlock_pins},
    {"close_pins", "Close All Pins", std::nullopt, "close pins", close_pin_windows},
    {"settings", "Settings", std::nullopt, "settings", open_settings_window},
    kSeparator,
    {"quit", "Quit", std::nullopt, "quit", [](App& app) { quit_app(app); }},
};

}  // namespace

std::vector<TrayMenuEntry> tray_menu() {
  std::vector<TrayMenuEntry> menu;
  for (const TrayItem& item : kItems)
    menu.push_back({std::string(item.id), std::string(item.label), item.id.empty(), item.visible});
  return menu;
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
  // The menu is the main loop's: the news from a recording's thread is handed over to it.
  watch_recordings(app, [&app] { app.shell().post([&app] { show_stop_recording_while_recording(app); }); });
  show_stop_recording_while_recording(app);
}

void on_tray_menu_event(App& app, std::string_view id) {
  const TrayItem* item = std::find_if(std::begin(kItems), std::end(kItems),
                                      [id](const TrayItem& i) { return !i.id.empty() && i.id == id; });
  if (item == std::end(kItems)) return;
  if (item->action) {
    // A thread that cannot be created must not end the process (a recording may be running), so the
    // item's own failure report says so instead.
    const Action action = *item->action;
    if (!spawn_detached([&app, action] { tray_action_thread(app, action); }))
      report_failure(app, action_start(action), "failed to spawn thread");
    return;
  }
  try {
    item->run(app);
  } catch (const std::exception& e) {
    log_line("tray", std::string(item->what) + " failed: " + e.what());
  }
}

void on_tray_icon_event(App& app, const TrayEvent& event) {
  if (event.kind == TrayEventKind::kClick && event.button == TrayButton::kLeft &&
      event.state == TrayButtonState::kUp)
    show_main(app, true);
}

}  // namespace morvane
