/*
 * Parses and prints accelerator texts. parse_accelerator splits on '+', trims spaces, and reads
 * every part but the last as a modifier bit and the last as the key. accelerator_text rebuilds a
 * text from the bits and key_name. Key names match case-insensitively against single letters and
 * digits, F1 to F24, the names key_name gives, and a table of aliases.
 */
#include "app/accelerator.hpp"

#include <optional>
#include <vector>

namespace morvane {

namespace {

// ASCII-only lowering; bytes outside A–Z, UTF-8 included, pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only spaces are trimmed; a tab stays in the name and then fails to match.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<std::uint8_t> modifier_bit(std::string_view name) {
  const std::string n = lower(name);
  if (n == "ctrl" || n == "control") return kModCtrl;
  if (n == "shift") return kModShift;
  if (n == "alt") return kModAlt;
  if (n == "super" || n == "meta") return kModSuper;
  return std::nullopt;
}

// Other spellings of named keys: the browser's key codes and the usual short forms.
struct Alias {
  std::string_view name;  // lower case
  Key key;
};
constexpr Alias kAliases[] = {
    {"print", Key::kPrintScreen},     {"return", Key::kEnter},          {"esc", Key::kEscape},
    {"del", Key::kDelete},            {"arrowup", Key::kUp},            {"arrowdown", Key::kDown},
    {"arrowleft", Key::kLeft},        {"arrowright", Key::kRight},      {"backquote", Key::kBackquote},
    {"minus", Key::kMinus},           {"equal", Key::kEqual},           {"bracketleft", Key::kBracketLeft},
    {"bracketright", Key::kBracketRight}, {"backslash", Key::kBackslash}, {"semicolon", Key::kSemicolon},
    {"quote", Key::kQuote},           {"comma", Key::kComma},           {"period", Key::kPeriod},
    {"slash", Key::kSlash},
};

std::optional<Key> key_from_name(std::string_view name) {
  // Single characters come first, so "a" and "A" give the same letter key, "7" a digit key, and
  // "f" the letter F, not a function key.
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return key_letter(static_cast<char>(c - 'a' + 'A'));
    if (c >= 'A' && c <= 'Z') return key_letter(c);
    if (c >= '0' && c <= '9') return key_digit(c - '0');
  }
  const std::string n = lower(name);
  // Two or three characters starting with 'f' and not "f0": "F12" gives 12, while "f05", "f25" and
  // "fx" all return nullopt here without reaching the named keys.
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' && n[1] != '0') {
    int number = 0;
    for (std::size_t i = 1; i < n.size(); ++i) {
      if (n[i] < '0' || n[i] > '9') return std::nullopt;
      number = number * 10 + (n[i] - '0');
    }
    if (number >= 1 && number <= 24) return key_function(number);
    return std::nullopt;
  }
  // Names from key_name for keys from kPrintScreen onward are tried case-insensitively before the
  // aliases.
  for (int k = static_cast<int>(Key::kPrintScreen); k < static_cast<int>(Key::kKeyCount); ++k)
    if (lower(key_name(static_cast<Key>(k))) == n) return static_cast<Key>(k);
  for (const Alias& a : kAliases)
    if (a.name == n) return a.key;
  return std::nullopt;
}

}  // namespace

Hotkey parse_accelerator(std::string_view text) {
  // Checked on the trimmed text, so "   " gets this message rather than "no key after the
  // modifiers".
  if (trim(text).empty()) throw AcceleratorError("empty accelerator");
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // Each '+' ends a part, so "Ctrl++" splits into "Ctrl", "" and "", and no key can be written
    // as '+'; at least one part is always pushed.
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  Hotkey hotkey;
  // Every part but the last must be a distinct modifier: "Ctrl+Ctrl+S" fails as given twice, and
  // "A+S" as more than one key rather than as an unknown modifier.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) throw AcceleratorError("empty name before '+'");
    const auto bit = modifier_bit(part);
    if (!bit) {
      if (key_from_name(part)) throw AcceleratorError("more than one key: '" + std::string(part) + "'");
      throw AcceleratorError("unknown modifier '" + std::string(part) + "'");
    }
    if (hotkey.modifiers & *bit) throw AcceleratorError("modifier '" + std::string(part) + "' given twice");
    hotkey.modifiers |= *bit;
  }

  const std::string_view last = parts.back();
  // A text ending in a modifier, like "Ctrl+Shift", or in '+', is refused before the key lookup.
  if (last.empty() || modifier_bit(last)) throw AcceleratorError("no key after the modifiers");
  const auto key = key_from_name(last);
  if (!key) throw AcceleratorError("unknown key '" + std::string(last) + "'");
  hotkey.key = *key;
  return hotkey;
}

std::string accelerator_text(const Hotkey& hotkey) {
  std::string text;
  // A fixed order, not the typed one: "shift+ctrl+s" comes back as "Ctrl+Shift+" followed by
  // key_name of the S key.
  const std::pair<std::uint8_t, const char*> names[] = {
      {kModCtrl, "Ctrl+"}, {kModShift, "Shift+"}, {kModAlt, "Alt+"}, {kModSuper, "Super+"}};
  for (const auto& [bit, name] : names)
    if (hotkey.modifiers & bit) text += name;
  return text + key_name(hotkey.key);
}

}  // namespace morvane
