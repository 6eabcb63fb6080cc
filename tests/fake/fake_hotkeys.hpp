#pragma once
// A global-shortcut registrar in memory: it keeps the registered set, refuses keys "held by another
// program" and duplicates, records every call, and lets a test press and release keys.
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hotkeys.hpp"

namespace morvane::fake {

class FakeHotkeys : public HotkeyRegistrar {
 public:
  void set_press_handler(PressHandler handler) override;
  void register_hotkey(const Hotkey& hotkey) override;
  void unregister_hotkey(const Hotkey& hotkey) override;
  void unregister_all() override;

  // Test side.
  std::set<Hotkey> registered() const;
  // The calls in order: "register Ctrl+A", "unregister Enter", "unregister all".
  std::vector<std::string> ops() const;
  void clear_ops();
  // Keys another program holds: registering one fails.
  void hold_elsewhere(const Hotkey& hotkey);
  // Delivers a key event as the registrar would (only for registered hotkeys); false when not registered.
  bool press(const Hotkey& hotkey);
  bool release(const Hotkey& hotkey);
  bool has_handler() const;
  // Runs inside unregister_all, without the fake's own lock (to interleave another thread there).
  std::function<void()> during_unregister_all;

 private:
  bool deliver(const Hotkey& hotkey, KeyState state);
  mutable std::mutex mutex_;
  PressHandler handler_;
  std::set<Hotkey> registered_;
  std::set<Hotkey> held_elsewhere_;
  std::vector<std::string> ops_;
};

}  // namespace morvane::fake
