#pragma once
// Start-up, the main window's events and the second launch (the quit sequence is control/quit.hpp).
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace morvane {

class App;

// Said once at start inside a Wayland session, where the process runs on XWayland.
inline constexpr const char* kWaylandNoticeTitle = "Only X11 windows can be captured";
inline constexpr const char* kWaylandNoticeBody =
    "This is a Wayland session: Morvane sees only X11 windows here, and everything else comes out black. "
    "Log in to an X11 session to capture the whole screen.";

// True when the process was started inside a Wayland session: $WAYLAND_DISPLAY set (not empty), or
// $XDG_SESSION_TYPE "wayland". Either may be null.
bool in_wayland_session(const char* wayland_display, const char* session_type);

// True when one argument is exactly "--hidden" (byte for byte, any position, the program path included).
bool has_hidden_flag(const std::vector<std::string>& args);

// Runs once on the event loop before any page call; fatal failures end the process (exit code 1).
void setup_app(App& app);

// Closing `main` hides it instead; every other window closes normally. Answers whether to prevent the close.
// The settings window's close or hide registers the shortcuts its key recorder left paused.
// The first map of `main` starts the overlays' preparation (preload_overlays_once).
bool on_main_window_event(App& app, std::string_view label, WindowEvent event);

// Builds the capture overlays ahead on a task, the first time it is called (setup_app when there is no
// main window to show, else the main window's first map).
void preload_overlays_once(App& app);

// A second launch: bring `main` forward unless it passed --hidden.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

// Sends "app_started" when analytics is configured.
void app_started_task(App& app);

// The failure of setup_app that ends the process; tests replace it to observe the message.
using FatalHandler = void (*)(const std::string& message);
void set_fatal_handler(FatalHandler handler);

}  // namespace morvane
