#pragma once
// The tray icon and its menu: every capture kind, the history, the pins, the settings, and quit. A capture
// item starts its action (control/action_starts.hpp) on a thread of its own.
#include <string_view>
#include <vector>

#include "platform/tray.hpp"

namespace morvane {

class App;

// Tray icon and menu; throws std::runtime_error with the cause when there is no tray.
void build_tray(App& app);

// The menu, top to bottom.
std::vector<TrayMenuEntry> tray_menu();

// Both run on the main thread.
void on_tray_menu_event(App& app, std::string_view item_id);
void on_tray_icon_event(App& app, const TrayEvent& event);

}  // namespace morvane
