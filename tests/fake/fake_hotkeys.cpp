/*
 * Keeps the registered hotkeys and a log of every register and unregister attempt under one mutex.
 * press and release reach the handler only for a registered key, and only once a handler is set.
 */
#include "fake_hotkeys.hpp"

#include <stdexcept>

namespace morvane::fake {

void FakeHotkeys::set_press_handler(PressHandler handler) {
  std::lock_guard<std::mutex> l(mutex_);
  handler_ = std::move(handler);
}

void FakeHotkeys::register_hotkey(const Hotkey& hotkey) {
  std::lock_guard<std::mutex> l(mutex_);
  // The attempt is logged before either check, so refused registrations still appear in ops().
  ops_.push_back("register " + hotkey_text(hotkey));
  // A key held elsewhere is refused even when it is not registered here. A duplicate throws
  // without changing the set.
  if (held_elsewhere_.count(hotkey)) throw HotkeyHeldElsewhere("held by another program");
  if (!registered_.insert(hotkey).second) throw std::runtime_error("already registered by this application");
}

void FakeHotkeys::unregister_hotkey(const Hotkey& hotkey) {
  std::lock_guard<std::mutex> l(mutex_);
  ops_.push_back("unregister " + hotkey_text(hotkey));
  if (!registered_.erase(hotkey)) throw std::runtime_error("not registered");
}

void FakeHotkeys::unregister_all() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    ops_.push_back("unregister all");
    registered_.clear();
  }
  // The hook runs after the lock is released, so it may call back into this fake without
  // deadlocking.
  if (during_unregister_all) during_unregister_all();
}

std::set<Hotkey> FakeHotkeys::registered() const {
  std::lock_guard<std::mutex> l(mutex_);
  return registered_;
}

std::vector<std::string> FakeHotkeys::ops() const {
  std::lock_guard<std::mutex> l(mutex_);
  return ops_;
}

void FakeHotkeys::clear_ops() {
  std::lock_guard<std::mutex> l(mutex_);
  ops_.clear();
}

void FakeHotkeys::hold_elsewhere(const Hotkey& hotkey) {
  std::lock_guard<std::mutex> l(mutex_);
  held_elsewhere_.insert(hotkey);
}

bool FakeHotkeys::has_handler() const {
  std::lock_guard<std::mutex> l(mutex_);
  return static_cast<bool>(handler_);
}

bool FakeHotkeys::deliver(const Hotkey& hotkey, KeyState state) {
  PressHandler handler;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Returns false and calls nothing when the key isn't registered or no handler is set.
    if (!registered_.count(hotkey) || !handler_) return false;
    // The handler is copied and called outside the lock, so it may register or unregister keys
    // itself.
    handler = handler_;
  }
  handler(hotkey, state);  // the fake shell's main thread is the caller's
  return true;
}

bool FakeHotkeys::press(const Hotkey& hotkey) { return deliver(hotkey, KeyState::kPressed); }
bool FakeHotkeys::release(const Hotkey& hotkey) { return deliver(hotkey, KeyState::kReleased); }

}  // namespace morvane::fake
