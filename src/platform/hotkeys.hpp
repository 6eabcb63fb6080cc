#pragma once
// The global-shortcut registrar: system-wide key grabs that report their presses to the application.
#include <compare>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// Modifier bits of a hotkey.
enum ModifierBits : std::uint8_t {
  kModCtrl = 1 << 0,
  kModShift = 1 << 1,
  kModAlt = 1 << 2,
  kModSuper = 1 << 3,
};

// A key by its meaning, independent of any keyboard map. Letters, digits and function keys are ranges.
enum class Key : std::uint16_t {
  kNone = 0,
  kA = 1,         // ... kA + 25 = Z
  kDigit0 = 27,   // ... kDigit0 + 9
  kF1 = 37,       // ... kF1 + 23 = F24
  kPrintScreen = 61,
  kEnter,
  kEscape,
  kSpace,
  kTab,
  kBackspace,
  kDelete,
  kInsert,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kUp,
  kDown,
  kLeft,
  kRight,
  kBackquote,
  kMinus,
  kEqual,
  kBracketLeft,
  kBracketRight,
  kBackslash,
  kSemicolon,
  kQuote,
  kComma,
  kPeriod,
  kSlash,
  kKeyCount,  // one past the last key
};

constexpr Key key_letter(char upper) { return static_cast<Key>(static_cast<int>(Key::kA) + (upper - 'A')); }
constexpr Key key_digit(int d) { return static_cast<Key>(static_cast<int>(Key::kDigit0) + d); }
constexpr Key key_function(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + (n - 1)); }

// A modifier set and one key. Two hotkeys are the same when both are equal.
struct Hotkey {
  std::uint8_t modifiers = 0;  // ModifierBits
  Key key = Key::kNone;
  auto operator<=>(const Hotkey&) const = default;
};

enum class KeyState { kNone = 0, kPressed, kReleased };

// The canonical name of a key ("PrintScreen", "A", "7", "F12", "Up", "-"); "" for kNone and unknown values.
inline std::string key_name(Key key) {
  const int k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::kA) && k < static_cast<int>(Key::kDigit0))
    return std::string(1, static_cast<char>('A' + (k - static_cast<int>(Key::kA))));
  if (k >= static_cast<int>(Key::kDigit0) && k < static_cast<int>(Key::kF1))
    return std::string(1, static_cast<char>('0' + (k - static_cast<int>(Key::kDigit0))));
  if (k >= static_cast<int>(Key::kF1) && k < static_cast<int>(Key::kPrintScreen))
    return "F" + std::to_string(k - static_cast<int>(Key::kF1) + 1);
  static constexpr std::string_view kNamed[] = {
      "PrintScreen", "Enter", "Escape", "Space", "Tab", "Backspace", "Delete", "Insert", "Home", "End",
      "PageUp", "PageDown", "Up", "Down", "Left", "Right", "`", "-", "=", "[", "]", "\\", ";", "'", ",", ".", "/"};
  static_assert(std::size(kNamed) == static_cast<int>(Key::kKeyCount) - static_cast<int>(Key::kPrintScreen));
  if (k >= static_cast<int>(Key::kPrintScreen) && k < static_cast<int>(Key::kKeyCount))
    return std::string(kNamed[k - static_cast<int>(Key::kPrintScreen)]);
  return "";
}

// "Ctrl+Shift+A": modifiers in the order Ctrl, Shift, Alt, Super, then the key.
inline std::string hotkey_text(const Hotkey& hotkey) {
  std::string out;
  if (hotkey.modifiers & kModCtrl) out += "Ctrl+";
  if (hotkey.modifiers & kModShift) out += "Shift+";
  if (hotkey.modifiers & kModAlt) out += "Alt+";
  if (hotkey.modifiers & kModSuper) out += "Super+";
  return out + key_name(hotkey.key);
}

// The refusal of a hotkey that another program holds: the user can only pick other keys or close that
// program, so it is told apart from the other failures.
class HotkeyHeldElsewhere : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HotkeyRegistrar {
 public:
  virtual ~HotkeyRegistrar() = default;
  // Presses and releases of registered hotkeys, delivered on the main thread. Auto-repeat is not reported.
  using PressHandler = std::function<void(const Hotkey& hotkey, KeyState state)>;
  virtual void set_press_handler(PressHandler handler) = 0;
  // Throws std::runtime_error with the cause: the key is held by another program (HotkeyHeldElsewhere),
  // it has no key on this keyboard, or it is already registered by this application. A registered hotkey
  // follows the keyboard map: after a change of layout it is grabbed on the keys that now carry it.
  virtual void register_hotkey(const Hotkey& hotkey) = 0;
  // Throws std::runtime_error when the hotkey was not registered or the release failed.
  virtual void unregister_hotkey(const Hotkey& hotkey) = 0;
  // Releases every hotkey of this application; throws on failure.
  virtual void unregister_all() = 0;
};

}  // namespace morvane
