#pragma once
// The notification-area icon with its menu.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.hpp"  // RgbaImage

namespace morvane {

// One line of the menu: a plain text item, or a separator (id and label empty). An item that is not
// visible is left out of the menu until `Tray::set_item_visible` shows it.
struct TrayMenuEntry {
  std::string id;
  std::string label;
  bool separator = false;
  bool visible = true;
};

struct TraySpec {
  std::string id;
  std::string title;
  std::string tooltip;
  RgbaImage icon;
  std::vector<TrayMenuEntry> menu;
  bool menu_on_left_click = false;
};

enum class TrayEventKind { kNone = 0, kClick, kDoubleClick, kEnter, kMove, kLeave };
enum class TrayButton { kNone = 0, kLeft, kRight, kMiddle };
enum class TrayButtonState { kNone = 0, kUp, kDown };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::kNone;
  TrayButton button = TrayButton::kNone;
  TrayButtonState state = TrayButtonState::kNone;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // The icon the application's windows carry; nullopt when there is none.
  virtual std::optional<RgbaImage> default_window_icon() = 0;
  using MenuHandler = std::function<void(const std::string& item_id)>;
  using IconHandler = std::function<void(const TrayEvent& event)>;
  // Shows the icon for the life of the process. Call on the main thread; the handlers run there.
  // Throws std::runtime_error with the cause when there is no notification area to show it in.
  virtual void build(const TraySpec& spec, MenuHandler on_menu, IconHandler on_icon) = 0;
  // Shows or hides the built menu's item of that id; nothing without a built menu or such an item. Call on
  // the main thread.
  virtual void set_item_visible(const std::string& item_id, bool visible) = 0;
  // Waits, for at most `limit`, until the menu the user has just chosen an item from has left the screen: the
  // panel hides it as it reports the choice, and a capture started meanwhile would freeze it. Call off the
  // main thread. At once where no menu shows.
  virtual void wait_until_menu_gone(std::chrono::milliseconds /*limit*/) {}
};

}  // namespace morvane
