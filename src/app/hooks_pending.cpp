// Hooks of subsystems that are not built yet. Each is removed from here when its subsystem lands.
#include <stdexcept>

#include "app/hooks.hpp"

namespace morvane {

void build_tray(App&) { throw std::runtime_error("no tray in this build"); }
void recording_sweep_thread() {}

}  // namespace morvane
