/*
 * Registers global hotkeys as passive key grabs on the root window of a dedicated XCB connection
 * and reports their presses and releases. Each Hotkey becomes keycodes through the current
 * key-symbol table and a modifier mask through the current modifier map, then is grabbed once per
 * keycode and lock combination. registered_ keeps each hotkey's Grab and by_combo_ maps keycode
 * and mask back to the hotkey. A thread started last in the constructor runs event_loop, which
 * filters auto-repeat, reloads the tables and grabs everything again when the keyboard map
 * changes, and passes matches to deliver, which posts the handler through post_.
 */
#include "platform/linux/xcb_hotkeys.hpp"

#include <X11/keysym.h>
// xkb.h names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/log.hpp"

namespace morvane {

namespace {

// The core X error BadAccess, which GrabKey returns when another client holds the combination.
constexpr std::uint8_t kBadAccess = 10;

// Relies on the Key enum placing letters, digits and function keys in contiguous runs in that
// order before kPrintScreen: kC, two after kA, maps to XK_a + 2, which is XK_c.
xcb_keysym_t keysym_for(Key key) {
  const int k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::kA) && k < static_cast<int>(Key::kDigit0))
    return XK_a + static_cast<xcb_keysym_t>(k - static_cast<int>(Key::kA));  // grabs by the unshifted symbol
  if (k >= static_cast<int>(Key::kDigit0) && k < static_cast<int>(Key::kF1))
    return XK_0 + static_cast<xcb_keysym_t>(k - static_cast<int>(Key::kDigit0));
  if (k >= static_cast<int>(Key::kF1) && k < static_cast<int>(Key::kPrintScreen))
    return XK_F1 + static_cast<xcb_keysym_t>(k - static_cast<int>(Key::kF1));
  switch (key) {
    case Key::kPrintScreen: return XK_Print;
    case Key::kEnter: return XK_Return;
    case Key::kEscape: return XK_Escape;
    case Key::kSpace: return XK_space;
    case Key::kTab: return XK_Tab;
    case Key::kBackspace: return XK_BackSpace;
    case Key::kDelete: return XK_Delete;
    case Key::kInsert: return XK_Insert;
    case Key::kHome: return XK_Home;
    case Key::kEnd: return XK_End;
    case Key::kPageUp: return XK_Prior;
    case Key::kPageDown: return XK_Next;
    case Key::kUp: return XK_Up;
    case Key::kDown: return XK_Down;
    case Key::kLeft: return XK_Left;
    case Key::kRight: return XK_Right;
    case Key::kBackquote: return XK_grave;
    case Key::kMinus: return XK_minus;
    case Key::kEqual: return XK_equal;
    case Key::kBracketLeft: return XK_bracketleft;
    case Key::kBracketRight: return XK_bracketright;
    case Key::kBackslash: return XK_backslash;
    case Key::kSemicolon: return XK_semicolon;
    case Key::kQuote: return XK_apostrophe;
    case Key::kComma: return XK_comma;
    case Key::kPeriod: return XK_period;
    case Key::kSlash: return XK_slash;
    default: return XCB_NO_SYMBOL;
  }
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

std::string x_error_text(const xcb_generic_error_t& e, const char* request) {
  if (e.error_code == kBadAccess) return "the key combination is already grabbed by another X client";
  return std::string("X error ") + std::to_string(e.error_code) + " on " + request;
}

}  // namespace

XcbHotkeyRegistrar::XcbHotkeyRegistrar(Post post, const char* display) : post_(std::move(post)) {
  int screen_number = 0;
  conn_ = xcb_connect(display, &screen_number);
  if (xcb_connection_has_error(conn_)) {
    xcb_disconnect(conn_);
    throw std::runtime_error("cannot open the X display for shortcuts");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  // Walks the screen list to the screen the display string names; its root receives all grabs.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;

  // Presses of a held key arrive without releases in between, so a repeat is told by the key being down.
  xcb_xkb_use_extension_cookie_t use = xcb_xkb_use_extension(conn_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
  XcbReply<xcb_xkb_use_extension_reply_t> used(xcb_xkb_use_extension_reply(conn_, use, nullptr));
  // Without XKB, auto-repeat is still filtered in event_loop by pairing each release with a press
  // of the same time stamp.
  if (used && used->supported) {
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The reply is read and freed at once; only the flag it sets is used.
    free(xcb_xkb_per_client_flags_reply(
        conn_, xcb_xkb_per_client_flags(conn_, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    // A client that uses XKB hears of a new keyboard map (setxkbmap) only through XKB's own events.
    if (const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(conn_, &xcb_xkb_id)) {
      // XKB sends all its events under the single event code first_event, and event_loop tells
      // them apart by xkbType.
      xkb_event_base_ = xkb->first_event;
      const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
      const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
      xcb_xkb_select_events(conn_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
    }
  }

  // An invisible window of our own, to wake the event thread when it must end.
  wake_window_ = xcb_generate_id(conn_);
  // An input-only 1x1 window whose only use is as the target of the destructor's stop message.
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, wake_window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const char* stop_name = "_MORVANE_HOTKEYS_STOP";
  XcbReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(stop_name), stop_name), nullptr));
  stop_atom_ = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);

  // Key symbols must be loaded before read_modifier_map, which looks up the symbols on each
  // modifier key.
  keysyms_ = xcb_key_symbols_alloc(conn_);
  read_modifier_map();
  xcb_flush(conn_);
  // The thread starts only after every member it reads has been set.
  thread_ = std::thread([this] { event_loop(); });
}

XcbHotkeyRegistrar::~XcbHotkeyRegistrar() {
  // Set before the message goes out, so event_loop ends on it; a message to wake_window_ while not
  // stopping is ignored.
  stopping_ = true;
  xcb_client_message_event_t msg;
  std::memset(&msg, 0, sizeof msg);
  msg.response_type = XCB_CLIENT_MESSAGE;
  msg.format = 32;
  msg.window = wake_window_;
  msg.type = stop_atom_;
  // With an empty event mask, SendEvent delivers to the client that created the window, which is
  // this connection's own event thread.
  xcb_send_event(conn_, 0, wake_window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&msg));
  xcb_flush(conn_);
  // The thread must end before the key symbols are freed and the connection closed, since
  // event_loop uses both.
  if (thread_.joinable()) thread_.join();
  xcb_key_symbols_free(keysyms_);
  xcb_disconnect(conn_);  // the server drops our grabs with the connection
}

void XcbHotkeyRegistrar::set_press_handler(PressHandler handler) {
  std::lock_guard<std::mutex> l(mutex_);
  handler_ = std::move(handler);
}

void XcbHotkeyRegistrar::read_modifier_map() {
  XcbReply<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr));
  if (!map) return;  // keep the usual assignment
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
  const int per = map->keycodes_per_modifier;
  std::uint16_t alt = 0, super = 0, numlock = 0;
  // Rows 0 to 2 are Shift, Lock and Control, and rows 3 to 7 are Mod1 to Mod5 with mask 1 << row:
  // Alt on Mod1 gives 8, Num Lock on Mod2 gives 16.
  for (int mod = 3; mod < 8; ++mod) {  // Mod1 .. Mod5
    for (int j = 0; j < per; ++j) {
      const xcb_keycode_t code = codes[mod * per + j];
      if (code == 0) continue;
      // Columns 0 and 1 are the unshifted and shifted symbols; for each of Alt, Super and Num Lock
      // the first modifier found wins.
      for (int col = 0; col < 2; ++col) {
        const xcb_keysym_t sym = xcb_key_symbols_get_keysym(keysyms_, code, col);
        const auto bit = static_cast<std::uint16_t>(1u << mod);
        if (sym == XK_Num_Lock && !numlock) numlock = bit;
        if ((sym == XK_Alt_L || sym == XK_Alt_R) && !alt) alt = bit;
        if ((sym == XK_Super_L || sym == XK_Super_R) && !super) super = bit;
      }
    }
  }
  // A modifier not found keeps the mask it had before.
  if (alt) alt_mask_ = alt;
  if (super) super_mask_ = super;
  if (numlock) numlock_mask_ = numlock;
}

std::uint16_t XcbHotkeyRegistrar::x_mask(std::uint8_t modifiers) const {
  std::uint16_t mask = 0;
  if (modifiers & kModCtrl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kModShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & kModAlt) mask |= alt_mask_;
  if (modifiers & kModSuper) mask |= super_mask_;
  return mask;
}

// Caps Lock and Num Lock change the event's state but not what the user means, so each hotkey is grabbed
// with every combination of the two.
std::vector<std::uint16_t> XcbHotkeyRegistrar::lock_variants() const {
  // With Num Lock on Mod2 this gives 0, 2, 16 and 18; when Num Lock is absent or sits on Lock
  // itself only 0 and 2 remain.
  std::vector<std::uint16_t> v{0, XCB_MOD_MASK_LOCK};
  if (numlock_mask_ && numlock_mask_ != XCB_MOD_MASK_LOCK) {
    v.push_back(numlock_mask_);
    v.push_back(static_cast<std::uint16_t>(numlock_mask_ | XCB_MOD_MASK_LOCK));
  }
  return v;
}

std::vector<xcb_keycode_t> XcbHotkeyRegistrar::keycodes_for(Key key) {
  std::vector<xcb_keycode_t> out;
  const xcb_keysym_t sym = keysym_for(key);
  if (sym == XCB_NO_SYMBOL) return out;
  std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(xcb_key_symbols_get_keycode(keysyms_, sym));
  if (!codes) return out;
  // The returned array ends with XCB_NO_SYMBOL, and a keysym may sit on several keycodes, each of
  // which is grabbed.
  for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c) out.push_back(*c);
  return out;
}

std::vector<XcbHotkeyRegistrar::KeyCombo> XcbHotkeyRegistrar::combos(const Grab& grab) {
  std::vector<KeyCombo> out;
  for (xcb_keycode_t code : grab.keycodes)
    for (std::uint16_t lock : grab.locks) out.emplace_back(code, static_cast<std::uint16_t>(grab.mods | lock));
  return out;
}

std::string XcbHotkeyRegistrar::release(const std::vector<KeyCombo>& held) {
  std::vector<xcb_void_cookie_t> cookies;
  // All ungrabs are sent before any is checked, so they cost one round trip; every error is waited
  // for, but only the first is reported.
  for (const auto& [code, mask] : held) cookies.push_back(xcb_ungrab_key_checked(conn_, code, root_, mask));
  std::string first_error;
  for (auto cookie : cookies) {
    XcbReply<xcb_generic_error_t> err(xcb_request_check(conn_, cookie));
    if (err && first_error.empty()) first_error = x_error_text(*err, "UngrabKey");
  }
  return first_error;
}

std::string XcbHotkeyRegistrar::ungrab(const Grab& grab) { return release(combos(grab)); }

XcbHotkeyRegistrar::Grab XcbHotkeyRegistrar::grab(const Hotkey& hotkey) {
  // mods holds only the user's modifiers; lock bits are added per grab and never enter by_combo_
  // keys.
  Grab grab{keycodes_for(hotkey.key), x_mask(hotkey.modifiers), lock_variants()};
  if (grab.keycodes.empty()) throw std::runtime_error("no key for " + key_name(hotkey.key) + " on this keyboard");
  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_keycode_t code : grab.keycodes)
    for (std::uint16_t lock : grab.locks)
      cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, static_cast<std::uint16_t>(grab.mods | lock), code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::string failure;
  bool held = false;
  for (auto cookie : cookies) {
    XcbReply<xcb_generic_error_t> err(xcb_request_check(conn_, cookie));
    if (err && failure.empty()) {
      failure = x_error_text(*err, "GrabKey");
      // Only the first error is kept; BadAccess there means another client holds the combination
      // and becomes HotkeyHeldElsewhere.
      held = err->error_code == kBadAccess;
    }
  }
  if (!failure.empty()) {
    // Release the variants that did succeed: a half-grabbed key would swallow some presses for nothing.
    ungrab(grab);
    if (held) throw HotkeyHeldElsewhere(failure);
    throw std::runtime_error(failure);
  }
  return grab;
}

void XcbHotkeyRegistrar::register_hotkey(const Hotkey& hotkey) {
  std::lock_guard<std::mutex> l(mutex_);
  if (xcb_connection_has_error(conn_)) throw std::runtime_error("the X connection is broken");
  // Both the hotkey itself and a keycode and mask shared with another registered hotkey are
  // refused before anything is grabbed, so a refusal changes nothing.
  if (registered_.count(hotkey)) throw std::runtime_error("already registered by this application");
  const std::uint16_t mods = x_mask(hotkey.modifiers);
  for (xcb_keycode_t code : keycodes_for(hotkey.key))
    if (by_combo_.count({code, mods})) throw std::runtime_error("already registered by this application");
  const Grab grabbed = grab(hotkey);
  // The maps change only after every grab succeeded.
  registered_[hotkey] = grabbed;
  for (xcb_keycode_t code : grabbed.keycodes) by_combo_[{code, grabbed.mods}] = hotkey;
}

// Runs with mutex_ held by reload_keyboard_map and rebuilds by_combo_ from scratch.
void XcbHotkeyRegistrar::regrab_all() {
  by_combo_.clear();
  for (auto& [hotkey, held] : registered_) {
    // The new keys are taken before the old ones are let go (a client may grab again what it holds), so a
    // key that stays where it was is held throughout: X sends a map change whenever XTest or another
    // keyboard starts typing, and a press in a gap between ungrab and grab would go to the focused window.
    Grab next;
    try {
      next = grab(hotkey);
    } catch (const std::exception& e) {
      // It stays registered without keys: the next change of map tries again, and unregistering works.
      ungrab(held);
      // Empty keycodes and locks keep the entry in registered_ while it holds no combination; its
      // mask follows the new modifier map.
      held = Grab{{}, x_mask(hotkey.modifiers), {}};
      log_line("hotkeys", "'" + hotkey_text(hotkey) + "' lost with the new keyboard map: " + e.what());
      continue;
    }
    const std::vector<KeyCombo> kept = combos(next);
    std::vector<KeyCombo> dropped;
    for (const KeyCombo& combo : combos(held))  // keys that no longer carry it would still take its presses
      if (std::find(kept.begin(), kept.end(), combo) == kept.end()) dropped.push_back(combo);
    // The error text of this release is discarded; combinations in kept stay held because they
    // were just grabbed again.
    release(dropped);
    held = std::move(next);
    for (xcb_keycode_t code : held.keycodes) by_combo_[{code, held.mods}] = hotkey;
  }
}

void XcbHotkeyRegistrar::unregister_hotkey(const Hotkey& hotkey) {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = registered_.find(hotkey);
  // Entries leave both maps before the ungrab, so an X error still leaves the hotkey unregistered.
  if (it == registered_.end()) throw std::runtime_error("not registered");
  const Grab grabbed = it->second;
  registered_.erase(it);
  for (xcb_keycode_t code : grabbed.keycodes) by_combo_.erase({code, grabbed.mods});
  const std::string error = ungrab(grabbed);
  if (!error.empty()) throw std::runtime_error(error);
}

void XcbHotkeyRegistrar::unregister_all() {
  std::lock_guard<std::mutex> l(mutex_);
  registered_.clear();
  by_combo_.clear();
  XcbReply<xcb_generic_error_t> err(
      xcb_request_check(conn_, xcb_ungrab_key_checked(conn_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY)));
  if (err) throw std::runtime_error(x_error_text(*err, "UngrabKey"));
}

void XcbHotkeyRegistrar::reload_keyboard_map() {
  std::lock_guard<std::mutex> l(mutex_);
  // Order matters: the modifier map is read through the new key symbols, and regrab_all needs both
  // the new keycodes and the new masks.
  xcb_key_symbols_free(keysyms_);
  keysyms_ = xcb_key_symbols_alloc(conn_);
  read_modifier_map();
  // A new layout puts keys on other key codes, and Alt or Num Lock may move to another modifier.
  regrab_all();
  xcb_flush(conn_);
}

void XcbHotkeyRegistrar::deliver(const Hotkey& hotkey, KeyState state) {
  PressHandler handler;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The handler is copied under the lock so that post_ runs without mutex_ held.
    handler = handler_;
  }
  if (!handler || !post_) return;
  // The hotkey and state are captured by value, so the posted call does not depend on this frame.
  post_([handler, hotkey, state] { handler(hotkey, state); });
}

void XcbHotkeyRegistrar::handle_key(const xcb_key_press_event_t& event, bool pressed) {
  const xcb_keycode_t code = event.detail;
  if (pressed) {
    // held_ is used only on the event thread; a key already down is a repeat and is ignored
    // whether or not it is a hotkey.
    if (held_.count(code)) return;  // auto-repeat
    std::optional<Hotkey> hotkey;
    {
      std::lock_guard<std::mutex> l(mutex_);
      // Lock bits and unrelated modifiers are masked off, so the Caps Lock and Num Lock grab
      // variants all find the same entry.
      const auto relevant = static_cast<std::uint16_t>(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt_mask_ | super_mask_);
      auto it = by_combo_.find({code, static_cast<std::uint16_t>(event.state & relevant)});
      if (it != by_combo_.end()) hotkey = it->second;
    }
    // Every press is recorded, matching or not, so the release reports the hotkey matched at press
    // time even when modifiers were let go first, and a key that matched nothing yields no
    // release.
    held_[code] = hotkey;
    if (hotkey) {
      trace_step("key: press read");
      deliver(*hotkey, KeyState::kPressed);
    }
    return;
  }
  auto it = held_.find(code);
  // A release without a recorded press is ignored.
  if (it == held_.end()) return;
  const std::optional<Hotkey> hotkey = it->second;
  held_.erase(it);
  if (hotkey) deliver(*hotkey, KeyState::kReleased);
}

void XcbHotkeyRegistrar::event_loop() {
  xcb_generic_event_t* pending = nullptr;
  while (true) {
    // pending carries an event read ahead while checking a release, so it is handled on the next
    // pass instead of being lost.
    xcb_generic_event_t* raw = pending ? pending : xcb_wait_for_event(conn_);
    pending = nullptr;
    if (!raw) return;  // the connection is gone
    std::unique_ptr<xcb_generic_event_t, FreeDeleter> ev(raw);
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      handle_key(*reinterpret_cast<xcb_key_press_event_t*>(ev.get()), true);
    } else if (type == XCB_KEY_RELEASE) {
      const auto& release = *reinterpret_cast<xcb_key_release_event_t*>(ev.get());
      // Without detectable auto-repeat a held key sends release/press pairs with one time stamp.
      xcb_generic_event_t* next = xcb_poll_for_queued_event(conn_);
      // A release followed at once by a press of the same keycode with the same time stamp is a
      // repeat; both are dropped and the key stays in held_.
      if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto& press = *reinterpret_cast<xcb_key_press_event_t*>(next);
        if (press.detail == release.detail && press.time == release.time) {
          free(next);
          continue;
        }
      }
      // Any other read-ahead event is kept for the next pass, and the release is handled now.
      pending = next;
      handle_key(release, false);
    } else if (type == XCB_MAPPING_NOTIFY) {
      // Pointer mapping changes do not affect key grabs.
      if (reinterpret_cast<xcb_mapping_notify_event_t*>(ev.get())->request != XCB_MAPPING_POINTER) reload_keyboard_map();
    } else if (xkb_event_base_ && type == xkb_event_base_) {
      const std::uint8_t xkb_type = reinterpret_cast<xcb_xkb_map_notify_event_t*>(ev.get())->xkbType;
      if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) reload_keyboard_map();
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto& msg = *reinterpret_cast<xcb_client_message_event_t*>(ev.get());
      // Only the stop message to wake_window_, after stopping_ is set, ends the loop.
      if (msg.window == wake_window_ && stopping_) return;
    }
    // Errors of unchecked requests and other events are of no use here.
  }
}

}  // namespace morvane
