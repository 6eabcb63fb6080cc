#pragma once
// An App on the fake platform with helpers to read the fake shell's record of window operations.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/windows/window_factory.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane::test {

struct WindowTest : ::testing::Test {
  AppFixture f;
  fake::FakeShell& shell = f.fake.shell;
  fake::FakeScreen& screen = f.fake.screen;

  fake::FakeWindow window(const std::string& label) {
    auto w = shell.window(label);
    EXPECT_TRUE(w.has_value()) << "no window " << label;
    return w.value_or(fake::FakeWindow{});
  }
  // The operations that name this label (or the bare ones such as "sync").
  std::vector<std::string> ops_of(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& op : shell.ops()) {
      auto space = op.find(' ');
      if (space == std::string::npos) continue;
      auto rest = op.substr(space + 1);
      if (rest == label || rest.starts_with(label + " ")) out.push_back(op);
    }
    return out;
  }
  int count_op(const std::string& op) {
    auto ops = shell.ops();
    return static_cast<int>(std::count(ops.begin(), ops.end(), op));
  }
};

// The builder settings a test compares, in one line.
inline std::string flags(const WindowSpec& s) {
  std::string out;
  out += s.decorations ? "decorated " : "undecorated ";
  out += s.transparent ? "transparent " : "opaque ";
  out += s.always_on_top ? "on-top " : "";
  out += s.skip_taskbar ? "no-taskbar " : "";
  out += s.shadow ? "shadow " : "";
  out += s.resizable ? "resizable " : "";
  out += s.focused ? "focused " : "";
  out += s.center ? "centred " : "";
  out += s.visible ? "visible" : "hidden";
  out += s.unmanaged ? " unmanaged" : "";
  out += s.draw_ahead ? " drawn-ahead" : "";
  return out;
}

}  // namespace morvane::test
