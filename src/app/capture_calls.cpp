/*
 * Defines each calls:: operation as a one-line forward to the function of the same name in the
 * enclosing morvane namespace, whose subsystem headers are included above. The calls:: layer adds
 * no checks, so exceptions and return values pass through unchanged.
 */
#include "app/capture_calls.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"
#include "record/gif.hpp"
#include "record/video_session.hpp"
#include "scroll/session.hpp"

namespace morvane::calls {

// The call is qualified with morvane:: because an unqualified name here would find this calls::
// function itself instead of the subsystem's.
void begin_capture_session(App& app, CaptureMode mode) { morvane::begin_capture_session(app, mode); }

void capture_last_area(App& app) { morvane::capture_last_area(app); }

void capture_fullscreen(App& app) { morvane::capture_fullscreen(app); }

void capture_window_from_tray(App& app) { morvane::capture_window_from_tray(app); }

void begin_video_capture(App& app) { morvane::begin_video_capture(app); }

bool scroll_session_active(App& app) { return morvane::scroll_session_active(app); }

void stop_scroll_session(App& app, bool save) { morvane::stop_scroll_session(app, save); }

bool gif_session_active(App& app) { return morvane::gif_session_active(app); }

void open_settings_window(App& app) { morvane::open_settings_window(app); }

void close_pin_windows(App& app) { morvane::close_pin_windows(app); }

void unlock_pins(App& app) { morvane::unlock_pins(app); }

}  // namespace morvane::calls
