#pragma once
// Every action in one table, for the tray's capture items and the hotkeys alike: what it starts, run on the
// thread the click or press started, and for a configurable one its shortcut.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/action.hpp"

namespace morvane {

class App;

// A configurable shortcut. The pages' copy of these rows is SHORTCUT_DEFAULTS (web/src/shared/settings.ts),
// checked against the table row for row by web/tests/unit/shortcutDefaults.test.ts.
struct ShortcutDefault {
  std::string_view name;         // member of the settings object "shortcuts"
  std::string_view accelerator;  // used when the member is absent or not a text
  std::string_view label;        // the settings page's name of its row
};

struct ActionStart {
  Action action;
  std::string_view what;  // in failure lines: "[tray] <what> failed: <cause>"
  void (*start)(App&);    // throws with the cause when the action cannot start
  bool recording;         // a recording's failure is told to the pages as well ("recording-error")
  std::optional<ShortcutDefault> shortcut;  // none: not configurable
};

// The action's entry; every Action has one.
const ActionStart& action_start(Action action);
// Every entry, in the enum's order: the configurable shortcuts register in this order.
std::span<const ActionStart> action_starts();

// Tells the user that the action could not start or failed (app/capture_failure.hpp); the log line is
// the caller's.
void tell_action_failure(App& app, const ActionStart& start, const std::string& error);

}  // namespace morvane
