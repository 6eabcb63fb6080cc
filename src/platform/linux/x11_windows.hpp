#pragma once
#include <vector>

#include "platform/screen.hpp"

namespace morvane::x11 {

class Connection;

// The capturable top-level windows, front to back: the window manager's stacking list when there is one,
// else the root's children. Throws only when the connection itself fails.
std::vector<WindowDesc> list_windows(Connection& conn);

}  // namespace morvane::x11
