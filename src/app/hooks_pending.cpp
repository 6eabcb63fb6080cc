// Hooks of subsystems that are not built yet. Each is removed from here when its subsystem lands.
#include <stdexcept>

#include "app/hooks.hpp"

namespace morvane {

}  // namespace morvane
