// Commands of the window factory.
#include "app/windows/window_commands.hpp"
#include "app/windows/window_factory.hpp"

namespace morvane {

CommandOutput cmd_open_settings(App& app, const CommandCall&) {
  open_settings_window(app);
  return Json(nullptr);
}

}  // namespace morvane
