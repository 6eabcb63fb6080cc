/*
 * Tests parse_accelerator, which turns shortcut text into a Hotkey of modifier bits and a Key, and
 * hotkey_text, which prints a Hotkey back as text. The first table lists accepted spellings with
 * the Hotkey each must give. The second lists refused text with the exact AcceleratorError
 * message. The last test prints every Key with all four modifiers and parses the text back.
 */
#include "app/accelerator.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The cases cover free modifier order (Shift+Ctrl equals Ctrl+Shift), letter case ("s" gives the
// same key as 'S'), other names such as Meta for Super and Return for Enter, and spaces around
// names and plus signs.
TEST(Accelerator, ParsesWhatTheSettingsPageWrites) {
  const struct {
    const char* text;
    Hotkey expected;
  } cases[] = {
      {"PrintScreen", {0, Key::kPrintScreen}},
      {"Ctrl+Alt+PrintScreen", {kModCtrl | kModAlt, Key::kPrintScreen}},
      {"Ctrl+Shift+PrintScreen", {kModCtrl | kModShift, Key::kPrintScreen}},
      {"Shift+Ctrl+PrintScreen", {kModCtrl | kModShift, Key::kPrintScreen}},  // order of modifiers is free
      {"Super+Shift+S", {kModSuper | kModShift, key_letter('S')}},
      {"Ctrl+Shift+s", {kModCtrl | kModShift, key_letter('S')}},
      {"Alt+0", {kModAlt, key_digit(0)}},
      {"Ctrl+9", {kModCtrl, key_digit(9)}},
      {"F1", {0, key_function(1)}},
      {"F24", {0, key_function(24)}},
      {"Ctrl+F12", {kModCtrl, key_function(12)}},
      {"Enter", {0, Key::kEnter}},
      {"Escape", {0, Key::kEscape}},
      {"Ctrl+Space", {kModCtrl, Key::kSpace}},
      {"Alt+Tab", {kModAlt, Key::kTab}},
      {"Ctrl+Up", {kModCtrl, Key::kUp}},
      {"Ctrl+Down", {kModCtrl, Key::kDown}},
      {"Ctrl+Left", {kModCtrl, Key::kLeft}},
      {"Ctrl+Right", {kModCtrl, Key::kRight}},
      {"Ctrl+`", {kModCtrl, Key::kBackquote}},
      {"Ctrl+-", {kModCtrl, Key::kMinus}},
      {"Ctrl+=", {kModCtrl, Key::kEqual}},
      {"Ctrl+[", {kModCtrl, Key::kBracketLeft}},
      {"Ctrl+]", {kModCtrl, Key::kBracketRight}},
      {"Ctrl+\\", {kModCtrl, Key::kBackslash}},
      {"Ctrl+;", {kModCtrl, Key::kSemicolon}},
      {"Ctrl+'", {kModCtrl, Key::kQuote}},
      {"Ctrl+,", {kModCtrl, Key::kComma}},
      {"Ctrl+.", {kModCtrl, Key::kPeriod}},
      {"Ctrl+/", {kModCtrl, Key::kSlash}},
      // Other spellings.
      {"control+print", {kModCtrl, Key::kPrintScreen}},
      {"Meta+Return", {kModSuper, Key::kEnter}},
      {"Esc", {0, Key::kEscape}},
      {"Ctrl+ArrowUp", {kModCtrl, Key::kUp}},
      {"Ctrl+Minus", {kModCtrl, Key::kMinus}},
      {" Ctrl + Shift + A ", {kModCtrl | kModShift, key_letter('A')}},
      {"PAGEUP", {0, Key::kPageUp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Hotkey h;
    // ASSERT_NO_THROW records a throwing case as a failure instead of letting it end the test, and
    // the trace names the text that failed.
    ASSERT_NO_THROW(h = parse_accelerator(c.text));
    EXPECT_EQ(h, c.expected) << hotkey_text(h);
  }
}

// Each case must throw AcceleratorError, and a text that parses is reported with its printed form.
// The message quotes the offending name: in "Ctrl+Control+A" the repeated modifier is 'Control',
// because both spellings set the Ctrl bit. F numbers outside 1..24, and zero-padded ones such as
// "F01", count as unknown keys.
TEST(Accelerator, RefusesWithTheReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty accelerator"},
      {"   ", "empty accelerator"},
      {"Ctrl+Foo", "unknown key 'Foo'"},
      {"F0", "unknown key 'F0'"},
      {"F25", "unknown key 'F25'"},
      {"F01", "unknown key 'F01'"},
      {"Hyper+A", "unknown modifier 'Hyper'"},
      {"A+B", "more than one key: 'A'"},
      {"Ctrl+Ctrl+A", "modifier 'Ctrl' given twice"},
      {"Ctrl+Control+A", "modifier 'Control' given twice"},
      {"Ctrl", "no key after the modifiers"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Ctrl+", "no key after the modifiers"},
      {"Ctrl++A", "empty name before '+'"},
      {"+A", "empty name before '+'"},
      {"Ctrl+é", "unknown key 'é'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const Hotkey h = parse_accelerator(c.text);
      ADD_FAILURE() << "parsed as " << hotkey_text(h);
    } catch (const AcceleratorError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(Accelerator, EveryKeyNameReadsBackAsItsKey) {
  // Walks the Key values from kA up to but not including kKeyCount, so every key in that range
  // needs a name that the parser reads back as that same key.
  for (int k = static_cast<int>(Key::kA); k < static_cast<int>(Key::kKeyCount); ++k) {
    const Hotkey h{kModCtrl | kModShift | kModAlt | kModSuper, static_cast<Key>(k)};
    SCOPED_TRACE(hotkey_text(h));
    EXPECT_EQ(parse_accelerator(hotkey_text(h)), h);
  }
}

}  // namespace
}  // namespace morvane
