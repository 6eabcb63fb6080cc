#pragma once
// The global-shortcut registrar on X11: passive key grabs on the root window, on a connection and thread
// of its own, so that grabbing never waits for the GTK main loop and the main loop never waits for X.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hotkeys.hpp"

namespace morvane {

class XcbHotkeyRegistrar : public HotkeyRegistrar {
 public:
  // How presses reach the main thread (the shell's post).
  using Post = std::function<void(std::function<void()>)>;

  // Opens its own connection to `display` (null: $DISPLAY); throws std::runtime_error when it cannot.
  explicit XcbHotkeyRegistrar(Post post, const char* display = nullptr);
  ~XcbHotkeyRegistrar() override;
  XcbHotkeyRegistrar(const XcbHotkeyRegistrar&) = delete;
  XcbHotkeyRegistrar& operator=(const XcbHotkeyRegistrar&) = delete;

  void set_press_handler(PressHandler handler) override;
  void register_hotkey(const Hotkey& hotkey) override;
  void unregister_hotkey(const Hotkey& hotkey) override;
  void unregister_all() override;

 private:
  struct Grab {
    std::vector<xcb_keycode_t> keycodes;  // empty while no key of the current map carries the hotkey
    std::uint16_t mods = 0;
    std::vector<std::uint16_t> locks;  // the lock variants grabbed
  };
  using KeyCombo = std::pair<xcb_keycode_t, std::uint16_t>;  // keycode, modifier mask without locks

  void event_loop();
  void handle_key(const xcb_key_press_event_t& event, bool pressed);
  void deliver(const Hotkey& hotkey, KeyState state);
  void read_modifier_map();  // under mutex_
  std::uint16_t x_mask(std::uint8_t modifiers) const;
  std::vector<std::uint16_t> lock_variants() const;
  std::vector<xcb_keycode_t> keycodes_for(Key key);
  // Grabs every lock variant of the hotkey on the current map (under mutex_); throws the cause, with
  // nothing left grabbed.
  Grab grab(const Hotkey& hotkey);
  // Every key code with every modifier mask, lock bits included, that the grab holds.
  static std::vector<KeyCombo> combos(const Grab& grab);
  // Ungrabs the combinations; answers the first error text, empty when none.
  std::string release(const std::vector<KeyCombo>& held);
  std::string ungrab(const Grab& grab);  // every lock variant of the grab
  // After a change of the keyboard map: every hotkey grabbed on the keys that carry it now, then released
  // from the old keys that no longer do (under mutex_).
  void regrab_all();
  // The keyboard map read again and every hotkey grabbed on it (event thread; takes mutex_).
  void reload_keyboard_map();

  Post post_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t wake_window_ = 0;
  xcb_atom_t stop_atom_ = 0;
  std::atomic<bool> stopping_{false};
  std::uint8_t xkb_event_base_ = 0;  // XKB's first event number; 0 without XKB

  std::mutex mutex_;  // everything below, and every use of keysyms_
  xcb_key_symbols_t* keysyms_ = nullptr;
  std::uint16_t alt_mask_ = XCB_MOD_MASK_1;
  std::uint16_t super_mask_ = XCB_MOD_MASK_4;
  std::uint16_t numlock_mask_ = XCB_MOD_MASK_2;
  PressHandler handler_;
  std::map<Hotkey, Grab> registered_;
  std::map<KeyCombo, Hotkey> by_combo_;

  // Event thread only: the hotkey each held keycode started, to tell auto-repeat from a new press.
  std::map<xcb_keycode_t, std::optional<Hotkey>> held_;
  std::thread thread_;
};

}  // namespace morvane
