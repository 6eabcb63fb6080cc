#pragma once
// Who shows whether a GIF or video recording runs (the tray's "Stop recording") hears of every start and
// end. The watcher is called on the recording's thread, so it only hands the news on (to the main loop)
// and asks the session slots what runs then: the news of a start and of an end may arrive out of order.
#include <functional>

#include "app/app.hpp"

namespace morvane {

inline void watch_recordings(App& app, std::function<void()> watcher) {
  if (auto held = app.state().recording_changed.lock_unless_poisoned()) **held = std::move(watcher);
}

inline void recording_changed(App& app) {
  std::function<void()> watcher;
  if (auto held = app.state().recording_changed.lock_unless_poisoned()) watcher = **held;
  if (watcher) watcher();  // outside the lock: it may post to a main loop that is calling in here
}

}  // namespace morvane
