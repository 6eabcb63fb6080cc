// What each hotkey does, on the thread its press started: the action's start (control/action_starts.hpp).
#include <exception>
#include <string>

#include "base/log.hpp"
#include "control/action_starts.hpp"
#include "control/hotkeys.hpp"

namespace morvane {

void hotkey_action_thread(App& app, Action action) {
  trace_step("key: action thread");
  try {
    action_start(action).start(app);
  } catch (const std::exception& e) {
    log_format("hotkeys", "action failed: %s", e.what());
  }
}

}  // namespace morvane
