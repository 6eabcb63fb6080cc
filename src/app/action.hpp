#pragma once

namespace morvane {

// What a hotkey does. The first six are the configurable shortcuts; Confirm and Cancel (Enter, Escape)
// are registered only while a scrolling capture runs.
enum class Action { kArea = 1, kRepeatArea, kFullscreen, kWindow, kOcr, kScroll, kConfirm, kCancel };

}  // namespace morvane
