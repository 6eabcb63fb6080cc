/*
 * Checks window_enumerable, the filter that decides which windows are listed. Each case changes
 * one trait of a known listed window and compares the verdict. The cases show that a title matters
 * only for tool windows, while docks pass without one.
 */
#include "platform/window_rules.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// Baseline that passes the filter: viewable, normal role, titled, with a readable 300 by 200
// frame. Each case starts from a fresh copy of it.
WindowTraits listed() {
  WindowTraits t;
  t.viewable = true;
  t.role = WindowRole::kNormal;
  t.title = "Editor";
  t.frame_readable = true;
  t.frame_width = 300;
  t.frame_height = 200;
  return t;
}

TEST(WindowRules, EachTraitDecidesAsTheFilterSays) {
  struct Case {
    const char* name;
    void (*change)(WindowTraits&);
    bool expected;
  } cases[] = {
      {"ordinary titled window", [](WindowTraits&) {}, true},
      {"untitled ordinary window", [](WindowTraits& t) { t.title.clear(); }, true},
      {"not viewable", [](WindowTraits& t) { t.viewable = false; }, false},
      {"minimised", [](WindowTraits& t) { t.minimized = true; }, false},
      {"on another desktop", [](WindowTraits& t) { t.on_other_desktop = true; }, false},
      {"this process", [](WindowTraits& t) { t.own_process = true; }, false},
      {"desktop background", [](WindowTraits& t) { t.role = WindowRole::kDesktop; }, false},
      {"dock without title", [](WindowTraits& t) { t.role = WindowRole::kDock, t.title.clear(); }, true},
      {"titled tool window", [](WindowTraits& t) { t.role = WindowRole::kTool; }, true},
      {"untitled tool window", [](WindowTraits& t) { t.role = WindowRole::kTool, t.title.clear(); }, false},
      {"frame not readable", [](WindowTraits& t) { t.frame_readable = false; }, false},
      {"empty frame", [](WindowTraits& t) { t.frame_width = 0; }, false},
      {"negative frame", [](WindowTraits& t) { t.frame_height = -3; }, false},
  };
  for (const auto& c : cases) {
    WindowTraits t = listed();
    c.change(t);
    // The case name goes into the failure message to show which change broke the expectation.
    EXPECT_EQ(window_enumerable(t), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace morvane
