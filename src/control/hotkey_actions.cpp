// What each hotkey does, on the thread its press started: the action's start (control/action_starts.hpp);
// a failure is logged and told to the user.
#include <exception>
#include <string>

#include "base/log.hpp"
#include "control/action_starts.hpp"
#include "control/hotkeys.hpp"
#include "record/recordings.hpp"

namespace morvane {

void hotkey_action_thread(App& app, Action action) {
  trace_step("key: action thread");
  // Recordings have no shortcut of their own, and a full-screen one has no toolbar: the shortcut that opens
  // the overlay they are started from stops and saves them, where an overlay over the recording would
  // only land in its frames.
  if (action == Action::kArea && stop_recordings(app)) return;
  const ActionStart& start = action_start(action);
  try {
    start.start(app);
  } catch (const std::exception& e) {
    log_format("hotkeys", "action failed: %s", e.what());
    tell_action_failure(app, start, e.what());
  }
}

}  // namespace morvane
