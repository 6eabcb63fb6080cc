#pragma once
// The commands of the scrolling capture; each body lives in scroll/commands.cpp.
#include "app/router.hpp"

namespace morvane {

CommandOutput cmd_start_scroll_capture(App& app, const CommandCall& call);
CommandOutput cmd_complete_scroll_capture(App& app, const CommandCall& call);
CommandOutput cmd_stop_scroll_capture(App& app, const CommandCall& call);

}  // namespace morvane
