// Commands of the application core.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/settings.hpp"

namespace morvane {

CommandOutput cmd_get_qao_config(App& app, const CommandCall&) { return get_qao_config(app); }

}  // namespace morvane
