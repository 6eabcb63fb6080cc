#pragma once

namespace morvane {

// What a hotkey or a tray item starts. The first six are the configurable shortcuts; Confirm and Cancel
// (Enter, Escape) are registered only while a scrolling capture runs; GIF and video are started from the
// tray. The values run from 1 to kVideo without a gap (control/action_starts.cpp has one entry each).
enum class Action { kArea = 1, kRepeatArea, kFullscreen, kWindow, kOcr, kScroll, kConfirm, kCancel, kGif, kVideo };

}  // namespace morvane
