#pragma once
// The tray on a Linux desktop: a StatusNotifierItem on the session bus, with its menu exported over the
// dbusmenu protocol. The panel (the StatusNotifierWatcher's host) draws the icon and the menu; a left
// click arrives as Activate, which is why this is not built on an indicator library that has no such
// callback.
#include <memory>
#include <string>

#include "platform/tray.hpp"

namespace morvane {

class SniTray final : public Tray {
 public:
  SniTray();
  ~SniTray() override;
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  std::optional<RgbaImage> default_window_icon() override;
  // Throws when there is no session bus, no StatusNotifierWatcher on it, or the watcher refuses the item.
  void build(const TraySpec& spec, MenuHandler on_menu, IconHandler on_icon) override;
  // The panel hears of it through the menu's ItemsPropertiesUpdated signal.
  void set_item_visible(const std::string& item_id, bool visible) override;
  void wait_until_menu_gone(std::chrono::milliseconds limit) override;

  // Where the item lives once built: its bus name, and the object paths of the item and of its menu.
  std::string bus_name() const;
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane
