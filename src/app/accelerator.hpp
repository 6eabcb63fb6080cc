#pragma once
// Accelerator texts as the settings page writes them ("Ctrl+Shift+S", "PrintScreen", "Alt+F4") and the
// hotkeys they stand for.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/hotkeys.hpp"

namespace morvane {

class AcceleratorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Modifier names (Ctrl, Shift, Alt, Super) and one key name joined by "+", the key last. Names are
// case-insensitive and may be padded with spaces. Throws AcceleratorError with the reason.
Hotkey parse_accelerator(std::string_view text);
// The text a user reads for a hotkey, modifiers first in the order Ctrl, Shift, Alt, Super ("Ctrl+PrintScreen").
std::string accelerator_text(const Hotkey& hotkey);

}  // namespace morvane
