/*
 * Declares the screen-capture command handlers; each takes the app and the call and answers a
 * CommandOutput. Starting an area or OCR capture opens a session, and the getters read it.
 * Completing an OCR capture, cancelling, or picking a colour ends that session.
 */
#pragma once
// The commands of the screen capture; each body lives in capture/commands.cpp.
#include "app/router.hpp"

namespace morvane {

CommandOutput cmd_start_area_capture(App& app, const CommandCall& call);
CommandOutput cmd_get_capture_session(App& app, const CommandCall& call);
CommandOutput cmd_get_capture_bitmap(App& app, const CommandCall& call);
CommandOutput cmd_cancel_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_area_capture(App& app, const CommandCall& call);
CommandOutput cmd_start_fullscreen_capture(App& app, const CommandCall& call);
CommandOutput cmd_get_last_capture(App& app, const CommandCall& call);
CommandOutput cmd_start_ocr_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_ocr_capture(App& app, const CommandCall& call);
CommandOutput cmd_get_ocr_image(App& app, const CommandCall& call);
CommandOutput cmd_pick_color(App& app, const CommandCall& call);

}  // namespace morvane
