#pragma once
// The operations of other subsystems that the hotkey actions and the tray menu start, in one place. Each
// forwards to its subsystem; where the subsystem is not in this build, it fails with a text saying so
// (the caller logs it like any other failure).
#include "capture/types.hpp"

namespace morvane {

class App;

namespace calls {

// Failures throw std::runtime_error with the text the caller logs.
void begin_capture_session(App& app, CaptureMode mode);
void capture_last_area(App& app);
void capture_fullscreen(App& app);  // the record of the saved capture is dropped
// Reports its own failure ("[capture] window capture failed: ...").
void capture_window_from_tray(App& app);
void begin_video_capture(App& app);

bool scroll_session_active(App& app);
void stop_scroll_session(App& app, bool save);
bool gif_session_active(App& app);

void open_settings_window(App& app);  // throws "settings window failed: ..."
void close_pin_windows(App& app);
void unlock_pins(App& app);

}  // namespace calls
}  // namespace morvane
