/*
 * Tests start-up: reading the `--hidden` argument, `setup_app` showing or hiding the main window,
 * enabling autostart only on first run, preparing overlays, giving start-up notices, failing
 * fatally when there is no data folder, and handling window closes and second instances. Every
 * test drives the app through the fake platform held by `AppFixture` and checks the fake's
 * recorded state. Tests that run `setup_app` use `AppFixture::for_process()`, because its start-up
 * tasks keep using the App after the test body ends. They also install a throwing fatal handler,
 * so a fatal path becomes a catchable exception instead of ending the test binary.
 */
#include "control/startup.hpp"

#include <gtest/gtest.h>

#include "app/accelerator.hpp"
#include "app/settings.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane {
namespace {

// The match is exact and case-sensitive: `--hidden=1`, `--HIDDEN`, a leading space and a single
// dash all miss. Position 0 counts too, as `{"--hidden"}` shows, and an empty list is false.
TEST(Startup, HiddenFlagMatchesOnlyTheWholeArgumentInAnyPosition) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"morvane", "--hidden"}, true},
      {{"--hidden"}, true},
      {{"morvane", "--x", "--hidden", "y"}, true},
      {{"morvane", "--hidden=1"}, false},
      {{"morvane", "--HIDDEN"}, false},
      {{"morvane", " --hidden"}, false},
      {{"morvane", "-hidden"}, false},
      {{}, false},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(has_hidden_flag(args), expected);
}

// Fixture for tests that run `setup_app`, whose fatal paths would otherwise end the whole test
// binary.
struct SetupTest : ::testing::Test {
  static void throwing_fatal(const std::string& m) { throw std::runtime_error("fatal: " + m); }
  // Turns each fatal call into a `runtime_error` reading "fatal: " plus the message, which the
  // tests catch. The destructor clears the handler so later tests do not inherit it.
  SetupTest() { set_fatal_handler(&throwing_fatal); }
  ~SetupTest() override { set_fatal_handler(nullptr); }
};

TEST_F(SetupTest, ShowsMainUnlessHiddenAndEnablesAutostartOnce) {
  {
    // No `--hidden` here, so `setup_app` must make the initially hidden main window visible.
    auto& f = test::AppFixture::for_process();
    f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
    setup_app(f.app);
    EXPECT_TRUE(f.fake.shell.is_visible("main"));
    EXPECT_EQ(f.fake.autostart.enable_calls, 1);
    EXPECT_TRUE(settings_autostart_initialized(f.app));
    setup_app(f.app);  // the flag is set: the registrar is not asked again
    EXPECT_EQ(f.fake.autostart.enable_calls, 1);
  }
  {
    // A second process-lived fixture started with `--hidden`: the main window has to stay hidden.
    auto& f = test::AppFixture::for_process({"morvane", "--hidden"});
    f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
    setup_app(f.app);
    EXPECT_FALSE(f.fake.shell.is_visible("main"));
  }
}

TEST_F(SetupTest, TheOverlaysArePreparedAfterTheMainWindowFirstMapsOrAtOnceWithoutOne) {
  {
    auto& f = test::AppFixture::for_process();
    App& app = f.app;
    // Routes shell window events into `on_main_window_event`, so the `report_mapped` calls below
    // reach the app.
    f.fake.shell.set_window_event_handler(
        [&app](std::string_view label, WindowEvent ev) { return on_main_window_event(app, label, ev); });
    f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
    f.fake.shell.create_window({.label = "settings", .url = "settings.html"});
    setup_app(app);
    EXPECT_FALSE(app.state().overlays_preloaded) << "prepared before the main window was up";
    // A map of any window other than `main` must not trigger the overlay preparation.
    f.fake.shell.report_mapped("settings");
    EXPECT_FALSE(app.state().overlays_preloaded) << "another window's map started it";
    f.fake.shell.report_mapped("main");
    EXPECT_TRUE(app.state().overlays_preloaded);
  }
  {
    // Started hidden, the main window never maps, so the overlays have to be prepared during
    // `setup_app` itself.
    auto& f = test::AppFixture::for_process({"morvane", "--hidden"});
    f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
    setup_app(f.app);
    EXPECT_TRUE(f.app.state().overlays_preloaded);
  }
}

TEST_F(SetupTest, FailingAutostartStillMarksTheFirstRunDone) {
  auto& f = test::AppFixture::for_process();
  // The fake registrar refuses. The error is logged with its reason, yet the first-run flag is
  // still set, and the first test shows that a set flag stops any further enable call.
  f.fake.autostart.fail = true;
  testing::internal::CaptureStderr();
  setup_app(f.app);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[autostart] enable on first run failed: fake registrar refused"), std::string::npos) << err;
  EXPECT_TRUE(settings_autostart_initialized(f.app));
}

TEST_F(SetupTest, ShortcutsHeldElsewhereAreSaidOnceAtStart) {
  auto& f = test::AppFixture::for_process({"morvane", "--hidden"});
  // Marks this accelerator as taken. `setup_app` must report it once, as a notification whose body
  // names the keys, their action (OCR Text) and where to change them.
  f.fake.hotkeys.hold_elsewhere(parse_accelerator("Alt+PrintScreen"));
  setup_app(f.app);
  ASSERT_EQ(f.fake.desktop.notifications.size(), 1u);
  EXPECT_EQ(f.fake.desktop.notifications[0].second,
            "Alt+PrintScreen (OCR Text): another program holds it.\nChoose other keys under Settings, Shortcuts.");
}

TEST(Startup, AWaylandSessionIsToldByEitherVariable) {
  // Wayland is detected from a non-empty display variable or a session type of exactly "wayland".
  // An empty display name does not count, and "Wayland" with a capital fails, so the type
  // comparison is case-sensitive.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"wayland-0", nullptr, true}, {nullptr, "wayland", true}, {"", "x11", false},
      {nullptr, "x11", false},      {nullptr, nullptr, false},  {"", "Wayland", false},
  };
  // Streams both inputs, printing "null" for null pointers, so a failing case identifies itself.
  for (const auto& [display, type, expected] : cases)
    EXPECT_EQ(in_wayland_session(display, type), expected) << (display ? display : "null") << " " << (type ? type : "null");
}

TEST_F(SetupTest, AWaylandSessionIsSaidOnceAtStart) {
  auto& f = test::AppFixture::for_process({"morvane", "--hidden"});
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  // Collects stderr while `setup_app` runs, to check the logged Wayland line below.
  test::StderrCapture err;
  setup_app(f.app);
  ::unsetenv("XDG_SESSION_TYPE");
  ASSERT_EQ(f.fake.desktop.notifications.size(), 1u);
  EXPECT_EQ(f.fake.desktop.notifications[0],
            (std::pair<std::string, std::string>{kWaylandNoticeTitle, kWaylandNoticeBody}));
  EXPECT_TRUE(err.contains("[setup] a Wayland session: only X11 windows can be captured\n")) << err.text();
}

TEST_F(SetupTest, NoDataFolderIsFatal) {
  // setup_app has spawned its start-up tasks before it fails, and they use the App.
  auto& f = test::AppFixture::for_process();
  // Removing the fake data folder sends `setup_app` down its fatal path with the message "no app
  // data dir".
  f.fake.desktop.data.reset();
  try {
    setup_app(f.app);
    // Reached only if `setup_app` returns normally instead of calling the fatal handler.
    FAIL() << "setup should end the process";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "fatal: no app data dir");
  }
}

TEST(Startup, ClosingMainHidesItOtherWindowsClose) {
  // A plain fixture is enough here: `setup_app` is not run, so no start-up task outlives the test.
  test::AppFixture f;
  App& app = f.app;
  f.fake.shell.set_window_event_handler(
      [&app](std::string_view label, WindowEvent ev) { return on_main_window_event(app, label, ev); });
  f.fake.shell.create_window({.label = "main", .url = "index.html"});
  f.fake.shell.create_window({.label = "settings", .url = "settings.html"});
  // Closing `main` must only hide it, while closing `settings` destroys that window.
  f.fake.shell.request_close("main");
  f.fake.shell.request_close("settings");
  EXPECT_TRUE(f.fake.shell.has_window("main"));
  EXPECT_FALSE(f.fake.shell.is_visible("main"));
  EXPECT_FALSE(f.fake.shell.has_window("settings"));
}

TEST(Startup, SecondInstanceBringsMainForwardUnlessHidden) {
  test::AppFixture f;
  f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
  // Main is both hidden and minimized. Clearing the op log leaves only the ops caused by the
  // second instance.
  f.fake.shell.minimize("main");
  f.fake.shell.clear_ops();
  // A second instance started with `--hidden` must cause no window op at all.
  on_second_instance(f.app, {"morvane", "--hidden"}, "/");
  EXPECT_TRUE(f.fake.shell.ops().empty());
  on_second_instance(f.app, {"morvane"}, "/");
  // The order is show, then unminimize, then focus; afterwards the window is no longer minimized.
  EXPECT_EQ(f.fake.shell.ops(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_FALSE(f.fake.shell.window("main")->minimized);
}

}  // namespace
}  // namespace morvane
