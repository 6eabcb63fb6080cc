#pragma once
// The bodies of the application commands, one declaration per command, grouped by subsystem. Each body
// lives in its subsystem's commands.cpp.
#include "app/router.hpp"

namespace morvane {

// Application core
CommandOutput cmd_get_qao_config(App& app, const CommandCall& call);
CommandOutput cmd_apply_shortcuts(App& app, const CommandCall& call);
CommandOutput cmd_open_settings(App& app, const CommandCall& call);

}  // namespace morvane
