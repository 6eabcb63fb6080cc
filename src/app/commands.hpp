/*
 * Declares the command bodies, all with one shape: the application state and the page's call in, a
 * CommandOutput out. A body that needs no arguments ignores the call, as cmd_get_qao_config does
 * when it forwards straight to get_qao_config. Adding a command means declaring it under its group
 * here and defining it with the same signature in that subsystem's file.
 */
#pragma once
// The bodies of the application commands, one declaration per command, grouped by subsystem. Each body
// lives in its subsystem's commands.cpp.
#include "app/router.hpp"

namespace morvane {

// Application core
CommandOutput cmd_get_qao_config(App& app, const CommandCall& call);
CommandOutput cmd_apply_shortcuts(App& app, const CommandCall& call);
CommandOutput cmd_open_settings(App& app, const CommandCall& call);

// Screen capture
CommandOutput cmd_start_area_capture(App& app, const CommandCall& call);
CommandOutput cmd_get_capture_session(App& app, const CommandCall& call);
// The bitmap reply shares a MonitorShot's pixel buffer through its shared_ptr, so pixels a page is
// still reading stay alive after the session that took them is gone.
CommandOutput cmd_get_capture_bitmap(App& app, const CommandCall& call);
CommandOutput cmd_cancel_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_area_capture(App& app, const CommandCall& call);
CommandOutput cmd_start_fullscreen_capture(App& app, const CommandCall& call);
CommandOutput cmd_get_last_capture(App& app, const CommandCall& call);
CommandOutput cmd_start_ocr_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_ocr_capture(App& app, const CommandCall& call);
CommandOutput cmd_get_ocr_image(App& app, const CommandCall& call);
CommandOutput cmd_pick_color(App& app, const CommandCall& call);

// Capture actions
CommandOutput cmd_pin_capture(App& app, const CommandCall& call);
CommandOutput cmd_open_annotate(App& app, const CommandCall& call);
CommandOutput cmd_open_background(App& app, const CommandCall& call);
CommandOutput cmd_reveal_capture(App& app, const CommandCall& call);
CommandOutput cmd_open_capture(App& app, const CommandCall& call);
// Every image bound for the clipboard, whether a saved capture or the editor's picture, goes
// through copy_image_to_clipboard.
CommandOutput cmd_copy_capture(App& app, const CommandCall& call);
CommandOutput cmd_save_capture_as(App& app, const CommandCall& call);
CommandOutput cmd_delete_capture(App& app, const CommandCall& call);
CommandOutput cmd_close_all_pins(App& app, const CommandCall& call);

// Editor data
CommandOutput cmd_read_image_data_url(App& app, const CommandCall& call);
CommandOutput cmd_copy_image_b64(App& app, const CommandCall& call);
CommandOutput cmd_save_binary_file(App& app, const CommandCall& call);
// Project files are named by project_path as <data>/projects/<capture file name>.morvane. Because
// only the file name is used, two captures with the same file name in different folders share one
// project.
CommandOutput cmd_read_project(App& app, const CommandCall& call);
CommandOutput cmd_save_project(App& app, const CommandCall& call);
CommandOutput cmd_overwrite_capture(App& app, const CommandCall& call);

// Capture history
CommandOutput cmd_history_list(App& app, const CommandCall& call);
// Removing a capture from the history also removes its project file, through remove_project_file,
// which treats a missing project as no failure.
CommandOutput cmd_history_delete(App& app, const CommandCall& call);
CommandOutput cmd_history_delete_many(App& app, const CommandCall& call);
CommandOutput cmd_history_clear(App& app, const CommandCall& call);
CommandOutput cmd_history_storage(App& app, const CommandCall& call);
CommandOutput cmd_history_prune(App& app, const CommandCall& call);

// Scrolling capture
CommandOutput cmd_start_scroll_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_scroll_capture(App& app, const CommandCall& call);
CommandOutput cmd_stop_scroll_capture(App& app, const CommandCall& call);
CommandOutput cmd_start_video_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_video_capture(App& app, const CommandCall& call);
CommandOutput cmd_stop_video_recording(App& app, const CommandCall& call);

// GIF recording
CommandOutput cmd_start_gif_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_gif_capture(App& app, const CommandCall& call);
CommandOutput cmd_stop_gif_recording(App& app, const CommandCall& call);

// Audio level monitor and devices
CommandOutput cmd_start_audio_monitor(App& app, const CommandCall& call);
CommandOutput cmd_stop_audio_monitor(App& app, const CommandCall& call);
CommandOutput cmd_list_audio_devices(App& app, const CommandCall& call);

}  // namespace morvane
