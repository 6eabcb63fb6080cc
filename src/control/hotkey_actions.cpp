// What each hotkey does, on the thread its press started.
#include <cstdio>
#include <exception>
#include <string>

#include "base/trace.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"
#include "control/hotkeys.hpp"
#include "scroll/session.hpp"

namespace morvane {

void hotkey_action_thread(App& app, Action action) {
  trace_step("key: action thread");
  try {
    switch (action) {
      case Action::kArea:
        begin_capture_session(app, CaptureMode::kArea);
        break;
      case Action::kRepeatArea:
        capture_last_area(app);
        break;
      case Action::kFullscreen:
        (void)capture_fullscreen(app);  // the saved capture's record is not needed here
        break;
      case Action::kWindow:
        capture_window_from_tray(app);  // reports its own failure
        break;
      case Action::kOcr:
        begin_capture_session(app, CaptureMode::kOcr);
        break;
      case Action::kScroll:
        if (scroll_session_active(app)) throw std::runtime_error("already capturing");
        begin_capture_session(app, CaptureMode::kScroll);
        break;
      case Action::kConfirm:
        stop_scroll_session(app, true);
        break;
      case Action::kCancel:
        stop_scroll_session(app, false);
        break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[hotkeys] action failed: %s\n", e.what());
    std::fflush(stderr);
  }
}

}  // namespace morvane
