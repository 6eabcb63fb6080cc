// Commands of the application core.
#include "app/app.hpp"
#include "app/settings.hpp"
#include "control/app_commands.hpp"
#include "control/hotkeys.hpp"

namespace morvane {

CommandOutput cmd_get_qao_config(App& app, const CommandCall&) { return get_qao_config(app); }

// The settings page calls this after every save: the whole set is rebuilt from the file.
CommandOutput cmd_apply_shortcuts(App& app, const CommandCall&) {
  const std::vector<std::string> failures = register_shortcuts(app);
  app.shell().emit("settings-changed", nullptr);
  return Json(failures);
}

}  // namespace morvane
