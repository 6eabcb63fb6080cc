#pragma once
// Waiting for a menu that another client shows (a panel's menu of the tray item) to leave the screen.
#include <chrono>
#include <string>

namespace morvane::x11 {

// Waits, for at most `limit`, until the unmanaged window under the pointer (the menu whose item was just
// chosen) is unmapped or destroyed; answers at once when the pointer is over no such window. False when
// the limit passed first. Throws std::runtime_error when the display cannot be reached.
bool wait_until_menu_under_pointer_gone(std::chrono::milliseconds limit);

}  // namespace morvane::x11
