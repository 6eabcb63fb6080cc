/*
 * Builds the shared description of borderless floating windows and wraps the screen queries so
 * that callers get plain values. A null screen, or a query that throws a std::exception, comes
 * back as an empty optional; other throws still propagate. A window whose scale the shell cannot
 * report counts as fitting any scale.
 */
#include "app/windows/window_ops.hpp"

#include <cmath>
#include <exception>

namespace morvane::window_ops {

WindowSpec floating_spec(std::string label, std::string url, std::string title, const geom::LogicalBox& box,
                         bool focused) {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = std::move(title);
  spec.x = box.x;
  spec.y = box.y;
  spec.width = box.width;
  spec.height = box.height;
  // Every flag below is fixed, so callers change only what differs, such as page_shape, after the
  // call.
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.shadow = false;
  spec.resizable = false;
  spec.focused = focused;
  spec.visible = true;
  return spec;
}

bool built_for_scale(Shell& shell, std::string_view label, double scale_factor) {
  const std::optional<double> built = shell.scale_factor(label);
  // Compares against geom::effective_scale of the factor, not the raw factor, within 1e-3.
  return !built || std::abs(*built - geom::effective_scale(scale_factor)) < 1e-3;
}

std::vector<std::string> labels_with_prefix(Shell& shell, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& label : shell.window_labels())
    if (std::string_view(label).starts_with(prefix)) out.push_back(std::move(label));
  return out;
}

std::optional<MonitorDesc> primary_monitor(Screen* screen) {
  // No screen is read as "not available" rather than as an error.
  if (!screen) return std::nullopt;
  try {
    return screen->primary_monitor();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position(Screen* screen) {
  if (!screen) return std::nullopt;
  try {
    return screen->cursor_position();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<MonitorDesc> monitor_at(Screen* screen, std::int32_t x, std::int32_t y) {
  if (!screen) return std::nullopt;
  try {
    return screen->monitor_at(x, y);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<MonitorDesc>> monitors(Screen* screen) {
  if (!screen) return std::nullopt;
  try {
    return screen->monitors();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace morvane::window_ops
