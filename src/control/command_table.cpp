// The table of every application command the pages may invoke, each with its body.
#include "control/command_table.hpp"

#include "actions/commands.hpp"
#include "app/windows/window_commands.hpp"
#include "capture/commands.hpp"
#include "control/app_commands.hpp"
#include "history/commands.hpp"
#include "record/commands.hpp"
#include "scroll/commands.hpp"

namespace morvane {

namespace {
// Each row pairs the name a page invokes with the body that runs it. Being constexpr, the table
// can be checked at compile time by the assertions below, and command_table hands out a view of it
// rather than a copy.
constexpr CommandEntry kCommands[] = {
    {"open_settings", cmd_open_settings},
    {"get_qao_config", cmd_get_qao_config},
    {"apply_shortcuts", cmd_apply_shortcuts},
    {"start_audio_monitor", cmd_start_audio_monitor},
    {"stop_audio_monitor", cmd_stop_audio_monitor},
    {"list_audio_devices", cmd_list_audio_devices},
    {"stop_video_recording", cmd_stop_video_recording},
    {"pin_capture", cmd_pin_capture},
    {"open_annotate", cmd_open_annotate},
    {"reveal_capture", cmd_reveal_capture},
    {"delete_capture", cmd_delete_capture},
    {"save_capture_as", cmd_save_capture_as},
    {"copy_capture", cmd_copy_capture},
    {"get_last_capture", cmd_get_last_capture},
    {"pick_color", cmd_pick_color},
    {"cancel_capture", cmd_cancel_capture},
    {"complete_area_capture", cmd_complete_area_capture},
    {"get_capture_bitmap", cmd_get_capture_bitmap},
    {"get_capture_session", cmd_get_capture_session},
    {"start_fullscreen_capture", cmd_start_fullscreen_capture},
    {"start_area_capture", cmd_start_area_capture},
    {"complete_video_capture", cmd_complete_video_capture},
    {"start_video_capture", cmd_start_video_capture},
    {"stop_scroll_capture", cmd_stop_scroll_capture},
    {"complete_scroll_capture", cmd_complete_scroll_capture},
    {"start_scroll_capture", cmd_start_scroll_capture},
    {"stop_gif_recording", cmd_stop_gif_recording},
    {"complete_gif_capture", cmd_complete_gif_capture},
    {"start_gif_capture", cmd_start_gif_capture},
    {"get_ocr_image", cmd_get_ocr_image},
    {"complete_ocr_capture", cmd_complete_ocr_capture},
    {"start_ocr_capture", cmd_start_ocr_capture},
    {"open_background", cmd_open_background},
    {"close_all_pins", cmd_close_all_pins},
    {"open_capture", cmd_open_capture},
    {"history_prune", cmd_history_prune},
    {"history_storage", cmd_history_storage},
    {"history_clear", cmd_history_clear},
    {"history_delete_many", cmd_history_delete_many},
    {"history_delete", cmd_history_delete},
    {"history_list", cmd_history_list},
    {"copy_image_b64", cmd_copy_image_b64},
    {"read_project", cmd_read_project},
    {"save_project", cmd_save_project},
    {"overwrite_capture", cmd_overwrite_capture},
    {"save_binary_file", cmd_save_binary_file},
    {"read_image_data_url", cmd_read_image_data_url},
};
// The row count is pinned at 47, so adding or removing a command fails the build until this number
// is changed along with it. A row cannot go missing unnoticed.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 47);
// A row whose body pointer is null fails the build here, instead of being found only when a page
// invokes that command.
constexpr bool every_command_has_a_body() {
  for (const CommandEntry& entry : kCommands)
    if (!entry.body) return false;
  return true;
}
static_assert(every_command_has_a_body());
}  // namespace

// The span views the static array itself, so it stays valid for the whole run of the program.
std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace morvane
