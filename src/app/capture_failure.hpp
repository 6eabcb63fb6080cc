#pragma once
// A capture or recording that failed is told to the user the same way whichever door started it (a
// hotkey, the tray, a page): one event, "capture-failed" {"message"}, which the main window shows as a
// toast, and a desktop notification while the main window is not on the screen, since a user of the
// hotkeys or the tray sees no page. The message names what failed and its cause; the log line is the
// caller's, under its own tag.
#include <string>
#include <string_view>

namespace morvane {

class App;

// Still captures: the notification's title is "Capture failed".
void report_capture_failure(App& app, const std::string& message);

// Recordings: first the recorders' own event, "recording-error" {"message"}, then the same report,
// titled "Recording failed".
void report_recording_failure(App& app, const std::string& message);

// Something a running recording lost on the way (a track that stopped, an output it could not follow):
// "recording-warning" {"message"}, the main window's toast, and a notification titled "Recording warning"
// while the main window is not on the screen, since the user is watching the recording.
void report_recording_warning(App& app, std::string_view message);

// "<What> failed: <cause>", with the first letter of `what` in upper case ("fullscreen capture" gives
// "Fullscreen capture failed: …").
std::string failure_message(std::string_view what, const std::string& cause);

}  // namespace morvane
