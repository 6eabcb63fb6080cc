/*
 * Lists only shown, unminimized windows of other processes on this desktop, excluding the desktop
 * and untitled tool windows, and requiring a readable non-empty frame.
 */
#include "platform/window_rules.hpp"

namespace morvane {

bool window_enumerable(const WindowTraits& w) {
  if (!w.viewable || w.minimized || w.on_other_desktop || w.own_process) return false;
  if (w.role == WindowRole::kDesktop) return false;
  if (w.role == WindowRole::kTool && w.title.empty()) return false;
  return w.frame_readable && w.frame_width > 0 && w.frame_height > 0;
}

}  // namespace morvane
