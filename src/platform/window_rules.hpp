#pragma once
// Which top-level windows the user may pick in a capture session. The platform layer reads each window's
// traits from the display; the rule itself is plain so that it is tested without one.
#include <cstdint>
#include <string>

namespace morvane {

enum class WindowRole : std::uint8_t {
  kNormal = 1,   // ordinary application windows and dialogs
  kDesktop = 2,  // the desktop background: never listed
  kDock = 3,     // panels and task bars: listed
  kTool = 4,     // utility windows, tool bars, torn-off menus: listed only when titled
};

struct WindowTraits {
  bool viewable = false;
  bool minimized = false;
  bool on_other_desktop = false;
  bool own_process = false;
  WindowRole role = WindowRole::kNormal;
  std::string title;
  bool frame_readable = false;
  double frame_width = 0;
  double frame_height = 0;
};

// The platform-side filter: what the enumeration yields.
bool window_enumerable(const WindowTraits& w);

}  // namespace morvane
