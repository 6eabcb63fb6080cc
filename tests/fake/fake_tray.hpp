#pragma once
// A tray in memory: it keeps what it was built with and lets a test click items and the icon.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace morvane::fake {

class FakeTray : public Tray {
 public:
  std::optional<RgbaImage> default_window_icon() override { return icon; }
  void build(const TraySpec& spec, MenuHandler on_menu, IconHandler on_icon) override;
  void set_item_visible(const std::string& item_id, bool visible) override;

  // Test side.
  std::optional<RgbaImage> icon = RgbaImage{1, 1, {0, 0, 0, 255}};
  std::optional<std::string> fail;  // build throws this text
  std::optional<TraySpec> built;  // its entries' `visible` follow set_item_visible
  // The ids of the built menu's visible items, in order (separators left out).
  std::vector<std::string> visible_items() const;
  void click(const std::string& item_id);
  void icon_event(const TrayEvent& event);

 private:
  MenuHandler on_menu_;
  IconHandler on_icon_;
};

}  // namespace morvane::fake
