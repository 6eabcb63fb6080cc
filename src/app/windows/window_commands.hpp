#pragma once
// The commands of the window factory; each body lives in app/windows/window_commands.cpp.
#include "app/router.hpp"

namespace morvane {

CommandOutput cmd_open_settings(App& app, const CommandCall& call);

}  // namespace morvane
