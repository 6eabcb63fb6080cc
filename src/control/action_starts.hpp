#pragma once
// What each action starts, for the tray's capture items and the hotkeys alike: one table from action to
// start function, run on the thread the click or press started.
#include <string>
#include <string_view>

#include "app/action.hpp"

namespace morvane {

class App;

struct ActionStart {
  Action action;
  std::string_view what;  // in failure lines: "[tray] <what> failed: <cause>"
  void (*start)(App&);    // throws with the cause when the action cannot start
  bool recording;         // a recording's failure is told to the pages as well ("recording-error")
};

// The action's entry; every Action has one.
const ActionStart& action_start(Action action);

// Tells the user that the action could not start or failed (app/capture_failure.hpp); the log line is
// the caller's.
void tell_action_failure(App& app, const ActionStart& start, const std::string& error);

}  // namespace morvane
