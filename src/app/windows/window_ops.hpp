#pragma once
// Small pieces the factory's files share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/windows/geometry.hpp"
#include "platform/screen.hpp"
#include "platform/shell.hpp"

namespace morvane::window_ops {

// The pause after a window is gone before the screen is grabbed: the windows below need a moment to
// repaint what it covered.
inline constexpr int kSettleMs = 150;

// A borderless, transparent, always-on-top window without a taskbar button, shadow or resizing.
WindowSpec floating_spec(std::string label, std::string url, std::string title, const geom::LogicalBox& box,
                         bool focused);

// Whether the window's page was built for the desktop scale `scale_factor`: one built before the scale
// changed lays its CSS pixels on another number of device pixels. A shell that cannot tell is taken at its
// word that the page fits. Call on the main thread.
bool built_for_scale(Shell& shell, std::string_view label, double scale_factor);

// Labels of open windows that begin with the prefix. Call on the main thread.
std::vector<std::string> labels_with_prefix(Shell& shell, std::string_view prefix);

// The monitor queries, with a failing display read as "not available".
std::optional<MonitorDesc> primary_monitor(Screen* screen);
std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position(Screen* screen);
std::optional<MonitorDesc> monitor_at(Screen* screen, std::int32_t x, std::int32_t y);
std::optional<std::vector<MonitorDesc>> monitors(Screen* screen);

}  // namespace morvane::window_ops
