/*
 * Checks window_has_capability against the window labels the program creates. Fixed names are
 * allowed, and so are the "capture-" and "pin-" prefixes with any suffix, including an empty one.
 * Matching is exact and case-sensitive, so "Main", a trailing space, "pin" without its dash and a
 * prefix that is not at the start are all refused.
 */
#include "app/capability.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(Capability, CoversEveryLabelTheSystemCreatesAndNothingElse) {
  struct Case {
    const char* label;
    bool allowed;
  };
  const Case cases[] = {
      {"main", true},           {"settings", true},        {"qao", true},
      {"capture", true},        {"capture-0", true},       {"capture-", true},
      {"pin-3f2a", true},       {"pin-", true},            {"colorpicker", true},
      {"flash", true},          {"ocr", true},             {"annotate", true},
      {"background", true},     {"gif-border", true},      {"gif-controls", true},
      {"scroll-border", true},  {"scroll-controls", true}, {"video-border", true},
      {"video-controls", true}, {"", false},               {"Main", false},
      {"main ", false},         {"mainx", false},          {"pin", false},
      {"capturex", false},      {"xcapture-1", false},     {"devtools", false},
  };
  for (const auto& c : cases) EXPECT_EQ(window_has_capability(c.label), c.allowed) << '"' << c.label << '"';
}

}  // namespace
}  // namespace morvane
