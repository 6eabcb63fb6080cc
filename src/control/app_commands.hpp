#pragma once
// The application core's commands (the quick-access overlay's settings, the shortcuts rebuilt after a save);
// each body lives in control/app_commands.cpp.
#include "app/router.hpp"

namespace morvane {

CommandOutput cmd_get_qao_config(App& app, const CommandCall& call);
CommandOutput cmd_apply_shortcuts(App& app, const CommandCall& call);

}  // namespace morvane
