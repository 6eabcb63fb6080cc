// What each hotkey does, on the thread its press started.
#include <cstdio>
#include <exception>
#include <string>

#include "app/capture_calls.hpp"
#include "app/hotkeys.hpp"
#include "base/trace.hpp"

namespace morvane {

// Runs one hotkey's action to the end on the calling thread. Any std::exception that a calls::
// function throws is caught here and only logged, so a failing hotkey never ends the thread with
// an exception.
void hotkey_action_thread(App& app, Action action) {
  trace_step("key: action thread");
  try {
    switch (action) {
      case Action::kArea:
        calls::begin_capture_session(app, CaptureMode::kArea);
        break;
      case Action::kRepeatArea:
        calls::capture_last_area(app);
        break;
      case Action::kFullscreen:
        calls::capture_fullscreen(app);
        break;
      case Action::kWindow:
        calls::capture_window_from_tray(app);  // reports its own failure
        break;
      case Action::kOcr:
        calls::begin_capture_session(app, CaptureMode::kOcr);
        break;
      case Action::kScroll:
        // A second scroll session is refused, and the message goes to the log line below like any
        // other failure.
        if (calls::scroll_session_active(app)) throw std::runtime_error("already capturing");
        calls::begin_capture_session(app, CaptureMode::kScroll);
        break;
      case Action::kConfirm:
        calls::stop_scroll_session(app, true);
        break;
      case Action::kCancel:
        calls::stop_scroll_session(app, false);
        break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[hotkeys] action failed: %s\n", e.what());
    std::fflush(stderr);
  }
}

}  // namespace morvane
