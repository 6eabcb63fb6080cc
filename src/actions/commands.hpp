/*
 * Declares the page command handlers, all with one signature: the application handle and the
 * page's call in, a CommandOutput out. The bodies in editor_data.cpp reply with JSON or null and
 * report failures by throwing CommandError.
 */
#pragma once
// The commands of the capture actions (actions/commands.cpp) and of the editor data (actions/editor_data.cpp).
#include "app/router.hpp"

namespace morvane {

// Capture actions
CommandOutput cmd_pin_capture(App& app, const CommandCall& call);
CommandOutput cmd_open_annotate(App& app, const CommandCall& call);
CommandOutput cmd_open_background(App& app, const CommandCall& call);
CommandOutput cmd_reveal_capture(App& app, const CommandCall& call);
CommandOutput cmd_open_capture(App& app, const CommandCall& call);
CommandOutput cmd_copy_capture(App& app, const CommandCall& call);
CommandOutput cmd_save_capture_as(App& app, const CommandCall& call);
CommandOutput cmd_delete_capture(App& app, const CommandCall& call);
CommandOutput cmd_close_all_pins(App& app, const CommandCall& call);

// Editor data
CommandOutput cmd_read_image_data_url(App& app, const CommandCall& call);
CommandOutput cmd_copy_image_b64(App& app, const CommandCall& call);
// Writes the page's base64 bytes unchanged to a user-chosen path ending in png, jpg, jpeg or
// morvane, and refuses an empty payload.
CommandOutput cmd_save_binary_file(App& app, const CommandCall& call);
CommandOutput cmd_read_project(App& app, const CommandCall& call);
CommandOutput cmd_save_project(App& app, const CommandCall& call);
// Rejects data that does not decode as an image before replacing the capture, then copies it to
// the clipboard and refreshes its history row.
CommandOutput cmd_overwrite_capture(App& app, const CommandCall& call);

}  // namespace morvane
