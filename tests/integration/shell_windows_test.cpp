// The real GTK shell's windows under the test display: sizes and positions, the builder's options, the
// pointer and the window manager, pages that go away, and the dispatch onto the main thread.
#include "shell_harness.hpp"

namespace morvane {
namespace {

using namespace shell_test;
using namespace std::chrono_literals;

// ---- windows, the pointer and the window manager

TEST(ShellWindows, SizeAndPositionAreLogicalAtCreationAndPhysicalAfterwards) {
  // Each test takes the shared harness and runs its checks inside scenario.
  Harness& h = harness();
  h.scenario([&] {
    WindowSpec spec = h.page("capture-1", "idle");
    spec.decorations = false;
    spec.x = 100;
    spec.y = 120;
    spec.width = 300;
    spec.height = 200;
    ASSERT_TRUE(h.shell.create_window(spec));
    // Labels are unique: creating a window under a label already in use returns false and leaves
    // the first window alone.
    EXPECT_FALSE(h.shell.create_window(spec)) << "a second window of one label";
    // A missing scale factor becomes 0 and fails the next assertion instead of making every
    // expected size 0.
    const double scale = h.shell.scale_factor("capture-1").value_or(0);
    ASSERT_GT(scale, 0);
    // The spec's size is logical, so the shell reports it times the scale; at scale 1.25 the
    // 300x200 spec must read back as 375x250, truncated by the casts.
    const PhysicalSize want{static_cast<std::uint32_t>(300 * scale), static_cast<std::uint32_t>(200 * scale)};
    // Size and visibility are checked together and polled, because the window manager maps and
    // sizes the window asynchronously.
    EXPECT_TRUE(eventually([&] {
      auto s = h.shell.inner_size("capture-1");
      return h.shell.is_visible("capture-1") && s && s->width == want.width && s->height == want.height;
    }));
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("capture-1");
      return p && p->x == static_cast<int>(100 * scale) && p->y == static_cast<int>(120 * scale);
    }));

    // From here values are physical: the new position and size are compared as given, with no
    // scaling.
    EXPECT_TRUE(h.shell.set_position("capture-1", {340, 260}));
    EXPECT_TRUE(h.shell.set_size("capture-1", {420, 250}));
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("capture-1");
      auto s = h.shell.inner_size("capture-1");
      return p && s && p->x == 340 && p->y == 260 && s->width == 420 && s->height == 250;
    }));

    // Hidden and shown again: the same place.
    EXPECT_TRUE(h.shell.hide("capture-1"));
    // Visibility is checked at once, without polling, so hide must take effect before it returns.
    EXPECT_FALSE(h.shell.is_visible("capture-1"));
    EXPECT_TRUE(h.shell.show("capture-1"));
    EXPECT_TRUE(h.shell.is_visible("capture-1"));
    // The window must come back at 340,260, the place set before hiding, not at the spec's
    // original 100,120.
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("capture-1");
      return p && p->x == 340 && p->y == 260;
    }));

    // Once closed, the label is unknown: show fails and inner_size is empty.
    EXPECT_TRUE(h.shell.close("capture-1"));
    EXPECT_FALSE(h.shell.has_window("capture-1"));
    EXPECT_FALSE(h.shell.show("capture-1"));
    EXPECT_FALSE(h.shell.inner_size("capture-1").has_value());
  });
  // window_events is read under events_mutex after the scenario has returned.
  std::lock_guard<std::mutex> l(h.events_mutex);
  // Closing must have produced a kDestroyed event for capture-1.
  EXPECT_NE(std::find(h.window_events.begin(), h.window_events.end(),
                      std::pair<std::string, WindowEvent>{"capture-1", WindowEvent::kDestroyed}),
            h.window_events.end());
}

TEST(ShellWindows, BuilderOptionsReachTheWindowManager) {
  Harness& h = harness();
  h.scenario([&] {
    WindowSpec spec = h.page("qao", "idle");
    spec.title = "shell test options";
    spec.decorations = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.focused = false;
    spec.transparent = true;
    spec.resizable = false;
    spec.width = 160;  // a controls bar: smaller than a web view asks for by itself
    spec.height = 44;
    WindowSpec other = h.page("settings", "idle");
    other.title = "shell test sizes";
    other.min_width = 480;
    other.min_height = 400;
    other.width = 640;
    other.height = 600;
    // The settings window is made first and takes the focus, so it is the one the later check
    // expects to keep it.
    ASSERT_TRUE(h.shell.create_window(other));
    std::string other_id;
    // The id is assigned inside the polled lambda, so it holds the last lookup by title once both
    // conditions hold.
    ASSERT_TRUE(eventually([&] { return !(other_id = window_id_of(other.title)).empty() && h.shell.is_visible("settings"); }));
    // Both ids go through stoul so they are compared as numbers; stoul also stops at the trailing
    // newline of the command's output.
    EXPECT_TRUE(eventually([&] { return std::to_string(std::stoul(output_of("xdotool getactivewindow"))) == std::to_string(std::stoul(other_id)); }))
        << "a window that takes the focus did not get it";

    ASSERT_TRUE(h.shell.create_window(spec));
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = window_id_of(spec.title)).empty() && h.shell.is_visible("qao"); }));
    EXPECT_TRUE(eventually([&] {
      const std::string state = output_of("xprop -id " + id + " _NET_WM_STATE");
      return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
             state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << output_of("xprop -id " + id + " _NET_WM_STATE");
    // A depth of 32 means the transparent spec got a visual with an alpha channel.
    EXPECT_NE(output_of("xwininfo -id " + id).find("Depth: 32"), std::string::npos) << "no RGBA visual";
    const std::string hints = output_of("xprop -id " + id + " WM_NORMAL_HINTS");
    // With resizable false the minimum and maximum hints both pin the window to its 160 by 44
    // spec.
    EXPECT_NE(hints.find("program specified minimum size: 160 by 44"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 160 by 44"), std::string::npos) << hints;
    // The pause gives a focus change time to happen before checking that none did.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(std::stoul(output_of("xdotool getactivewindow")), std::stoul(other_id))
        << "a window built not to take the focus took it";

    // min_width and min_height reach the window manager as the minimum-size hint.
    EXPECT_NE(output_of("xprop -id " + other_id + " WM_NORMAL_HINTS").find("program specified minimum size: 480 by 400"),
              std::string::npos);

    // Turning always-on-top off must remove the ABOVE state from the live window.
    EXPECT_TRUE(h.shell.set_always_on_top("qao", false));
    EXPECT_TRUE(eventually([&] {
      return output_of("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos;
    }));
    h.shell.close("qao");
    h.shell.close("settings");
  });
}

// A 200x150 undecorated test page at a known physical point, so pointer coordinates on the root
// map to known offsets in the page.
struct PointerWindow {
  Harness& h;
  std::string label;
  PhysicalPoint at{200, 200};

  bool open(const std::string& mode) {
    // The inbox is cleared first so that a "loaded" message from an earlier page cannot satisfy
    // the wait below.
    inbox().clear();
    WindowSpec spec = h.page(label, mode);
    spec.decorations = false;
    spec.x = at.x;
    spec.y = at.y;
    spec.width = 200;
    spec.height = 150;
    if (!h.shell.create_window(spec)) return false;
    // Opening succeeds only once the page has reported it loaded and the window sits exactly at
    // `at`.
    return pointer_message("loaded", 20s).has_value() && eventually([&] {
             auto p = h.shell.outer_position(label);
             return p && p->x == at.x && p->y == at.y;
           });
  }
  std::optional<Message> pointer_message(const std::string& kind, std::chrono::milliseconds timeout) {
    // Only test_pointer messages from this window's label and of the given kind match.
    return inbox().wait(
        [&](const Message& m) { return m.command == "test_pointer" && m.label == label && m.args["kind"] == kind; },
        timeout);
  }
};

TEST(ShellWindows, AClickThroughWindowLetsThePointerPass) {
  Harness& h = harness();
  h.scenario([&] {
    PointerWindow w{h, "scroll-border"};
    ASSERT_TRUE(w.open("clicks"));
    // The window sits at 200,200, so a click at 260,240 lands at 60,40 in the page, as the next
    // lines check.
    ASSERT_EQ(xdotool("mousemove 260 240 click 1"), 0);
    auto press = w.pointer_message("press", 5s);
    ASSERT_TRUE(press.has_value()) << "the window did not get the click";
    EXPECT_EQ(press->args["x"], 60);
    EXPECT_EQ(press->args["y"], 40);

    // The earlier press is cleared so that only a press from the next click can match.
    inbox().clear();
    EXPECT_TRUE(h.shell.set_ignore_cursor_events("scroll-border", true));
    ASSERT_EQ(xdotool("mousemove 270 250 click 1"), 0);
    // The absence of a press is expected here, so a short timeout is enough.
    EXPECT_FALSE(w.pointer_message("press", 1500ms).has_value()) << "a click-through window got the click";

    EXPECT_TRUE(h.shell.set_ignore_cursor_events("scroll-border", false));
    ASSERT_EQ(xdotool("mousemove 280 260 click 1"), 0);
    EXPECT_TRUE(w.pointer_message("press", 5s).has_value()) << "the window stayed click-through";
    h.shell.close("scroll-border");
  });
}

TEST(ShellWindows, StartDragMovesTheWindowWithTheHeldButton) {
  Harness& h = harness();
  h.scenario([&] {
    PointerWindow w{h, "gif-controls"};
    ASSERT_TRUE(w.open("drag"));
    // With no mouse button held, start_drag must refuse.
    EXPECT_FALSE(h.shell.start_drag("gif-controls")) << "no button is held";
    ASSERT_EQ(xdotool("mousemove 250 230 mousedown 1"), 0);
    // The page starts the drag itself on mousedown and reports the shell's reply.
    auto drag = w.pointer_message("drag", 5s);
    ASSERT_TRUE(drag.has_value());
    EXPECT_EQ(drag->args["reply"], true);
    // Six steps of 20 and 10 move the pointer 120,60 in all, so the window must end at 320,260.
    for (int step = 1; step <= 6; ++step) {
      xdotool("mousemove " + std::to_string(250 + step * 20) + " " + std::to_string(230 + step * 10));
      std::this_thread::sleep_for(30ms);
    }
    xdotool("mouseup 1");
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("gif-controls");
      return p && p->x == 200 + 120 && p->y == 200 + 60;
    })) << "the window did not follow the pointer";
    h.shell.close("gif-controls");
  });
}

// The reply arrives for a view that is gone (slow), or the view goes while a large reply is being read
// (big); either way the shell goes on serving pages (and an ASan build sees nothing leak).
TEST(ShellWindows, AReplyToAWindowClosedMeanwhileIsDroppedSafely) {
  Harness& h = harness();
  struct Case {
    const char* mode;
    const char* command;
    std::chrono::milliseconds close_after, wait_after;
  } cases[] = {{"slow", "test_slow", 0ms, 1500ms}, {"big", "test_big", 150ms, 1500ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    h.scenario([&] {
      inbox().clear();
      ASSERT_TRUE(h.shell.create_window(h.page("flash", c.mode)));
      ASSERT_TRUE(inbox().wait([&](const Message& m) { return m.command == c.command; }, 20s).has_value());
      std::this_thread::sleep_for(c.close_after);
      EXPECT_TRUE(h.shell.close("flash"));
      std::this_thread::sleep_for(c.wait_after);
      // A fresh page must still be served afterwards; its report shows that the shell kept
      // working.
      ASSERT_TRUE(h.shell.create_window(h.page("ocr", "rogue")));
      auto report = h.report_of("ocr");
      ASSERT_TRUE(report.has_value());
      EXPECT_EQ((*report)["plugin"]["body"], "ocr");
      h.shell.close("ocr");
    });
  }
}

// The web processes this test process started (one or more per page).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  // Only numeric names under /proc are processes.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    // The command name in stat is cut to 15 characters, hence the shortened name; rfind finds the
    // last parenthesis, because the name itself may contain one.
    if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos) continue;
    // Skipping ") " leaves the state letter and then the parent pid.
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Only direct children of this test process are kept.
    if (parent == getpid()) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

TEST(ShellWindows, APageWhoseProcessDiesIsLoadedAgain) {
  Harness& h = harness();
  h.scenario([&] {
    inbox().clear();
    ASSERT_TRUE(h.shell.create_window(h.page("background", "clicks")));
    auto loaded = [&] {
      // Any page's "loaded" message matches; only one page is open here.
      return inbox().wait([](const Message& m) { return m.command == "test_pointer" && m.args["kind"] == "loaded"; }, 20s);
    };
    ASSERT_TRUE(loaded().has_value());
    // The first "loaded" is cleared so that the next wait sees only a reload.
    inbox().clear();
    const auto pids = web_processes();
    ASSERT_FALSE(pids.empty());
    // Every web process is killed, so the page can only come back through a new one.
    for (pid_t pid : pids) kill(pid, SIGKILL);
    EXPECT_TRUE(loaded().has_value()) << "the page was not loaded again";
    h.shell.close("background");
  });
}

// ---- dispatch

TEST(ShellDispatch, PostedWorkRunsOnTheMainThreadInOrderAndWaitsReturnResults) {
  Harness& h = harness();
  std::vector<int> order;
  bool inline_on_main = false;
  h.scenario([&] {
    // The scenario body runs off the main thread.
    EXPECT_FALSE(h.shell.on_main_thread());
    // i is captured by value, so each task pushes its own number; order is filled by reference and
    // read after the scenario ends.
    for (int i = 0; i < 100; ++i) h.shell.post([&order, i, &h] {
        EXPECT_TRUE(h.shell.on_main_thread());
        order.push_back(i);
      });
    // The nested wait would block its own thread if it did not run inline on the main thread.
    h.shell.post_and_wait([&] {
      // Already on the main thread: a nested wait runs at once instead of deadlocking.
      h.shell.post_and_wait([&] { inline_on_main = true; });
    });
  });
  // All 100 posts must have run, in the order they were posted.
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(inline_on_main);
}

}  // namespace
}  // namespace morvane
