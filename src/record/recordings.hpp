#pragma once
// The GIF and video recordings together, for those that stop them from outside their toolbar: the
// tray's "Stop recording", the capture shortcut pressed while one records, and the quit sequence.
#include <optional>
#include <string>

namespace morvane {

class App;

bool recording_running(App& app);
// What the toolbar's Stop does, for whichever runs: it finishes and is saved. Answers whether one ran.
bool stop_recordings(App& app);

// The shortcut that stops a running recording: the area capture's, while it is registered.
std::optional<std::string> recording_stop_key(App& app);
// A recording whose toolbar had to go (it lay over the region) says how else it is stopped.
void notify_how_to_stop(App& app);

}  // namespace morvane
