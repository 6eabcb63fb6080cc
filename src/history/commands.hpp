#pragma once
// The commands of the capture history; each body lives in history/commands.cpp.
#include "app/router.hpp"

namespace morvane {

CommandOutput cmd_history_list(App& app, const CommandCall& call);
CommandOutput cmd_history_delete(App& app, const CommandCall& call);
CommandOutput cmd_history_delete_many(App& app, const CommandCall& call);
CommandOutput cmd_history_clear(App& app, const CommandCall& call);
CommandOutput cmd_history_storage(App& app, const CommandCall& call);
CommandOutput cmd_history_prune(App& app, const CommandCall& call);

}  // namespace morvane
