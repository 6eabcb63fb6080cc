/*
 * Records what the tray was built with and replays a test's clicks and icon events through the
 * handlers that build stored; nothing reaches a handler before a build succeeds.
 */
#include "fake_tray.hpp"

#include <stdexcept>

namespace morvane::fake {

void FakeTray::build(const TraySpec& spec, MenuHandler on_menu, IconHandler on_icon) {
  // Throws before storing anything, so a failed build keeps the earlier spec and handlers.
  if (fail) throw std::runtime_error(*fail);
  built = spec;
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);
}

void FakeTray::set_item_visible(const std::string& item_id, bool visible) {
  if (!built) return;
  // Every non-separator entry with this id changes; an unknown id changes nothing.
  for (TrayMenuEntry& entry : built->menu)
    if (!entry.separator && entry.id == item_id) entry.visible = visible;
}

std::vector<std::string> FakeTray::visible_items() const {
  std::vector<std::string> ids;
  if (built)
    for (const TrayMenuEntry& entry : built->menu)
      if (!entry.separator && entry.visible) ids.push_back(entry.id);
  return ids;
}

void FakeTray::click(const std::string& item_id) {
  if (on_menu_) on_menu_(item_id);
}

void FakeTray::icon_event(const TrayEvent& event) {
  if (on_icon_) on_icon_(event);
}

}  // namespace morvane::fake
