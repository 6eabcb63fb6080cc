/*
 * Gathers both kinds of recording for callers outside their toolbars. It asks whether the GIF or
 * video session runs, stops both, and words the desktop notification from the hotkey map's
 * area-capture shortcut.
 */
#include "record/recordings.hpp"

#include "app/accelerator.hpp"
#include "app/app.hpp"
#include "record/gif.hpp"
#include "record/video_session.hpp"

namespace morvane {

bool recording_running(App& app) { return gif_session_active(app) || video_session_active(app); }

bool stop_recordings(App& app) {
  // The answer is read before the stops, so it reflects what was running when the call was made.
  const bool running = recording_running(app);
  stop_gif_session(app, true);
  stop_video_session(app, true);
  return running;
}

std::optional<std::string> recording_stop_key(App& app) {
  auto map = app.state().hotkeys.lock_unless_poisoned();
  // A poisoned or unavailable map gives no key, and the notification falls back to the tray-menu
  // wording.
  if (!map) return std::nullopt;
  for (const auto& [hotkey, action] : **map)
    if (action == Action::kArea) return accelerator_text(hotkey);
  return std::nullopt;
}

void notify_how_to_stop(App& app) {
  if (!app.platform().desktop) return;
  const std::optional<std::string> key = recording_stop_key(app);
  const std::string body = key ? "Press " + *key + " to stop and save it."
                               : "Choose \u201cStop recording\u201d in the tray menu to stop and save it.";
  (void)app.platform().desktop->notify("Recording", body);
}

}  // namespace morvane
