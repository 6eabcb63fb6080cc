#pragma once
// The one capability of the application context: which windows may call commands and plugin operations.
// The shell asks it for every page call before routing; a refused call is answered
// "Command <name> not allowed by ACL".
#include <string_view>

namespace morvane {

// True when the window label is one the system creates: an exact label of the list, or one of the
// "capture-" and "pin-" families with any suffix.
bool window_has_capability(std::string_view label);

}  // namespace morvane
