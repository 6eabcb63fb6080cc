#pragma once
// The failure of a command or a step: its text is what the page receives, unchanged.
#include <stdexcept>
#include <string>

namespace morvane {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace morvane
