/*
 * Tests the tray icon: the menu it builds, which icon events and menu clicks act, and how failures
 * from tray items and hotkeys reach the user. Other checks cover the Stop recording item that
 * appears only while a recording runs, and Quit. The fixture creates a hidden main window and
 * clears the shell's op log, so each test sees only the ops it caused. Several items do their work
 * on other threads, so tests poll stderr and the shell's events instead of checking at once. The
 * App is process-lived, because one test runs `setup_app` and its start-up tasks keep using it.
 */
#include "control/tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "app/recording_watch.hpp"
#include "control/hotkeys.hpp"
#include "control/startup.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane {
namespace {

struct TrayTest : ::testing::Test {
  TrayTest() {
    // Main starts hidden, so showing it produces a "show main" op the tests can check.
    f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
    f.fake.shell.clear_ops();
  }
  // Waits for an event sent from another thread.
  bool wait_for_event(const std::string& name) {
    // Polls up to 300 times at 10 ms, about three seconds in all, rescanning the event names each
    // round. It returns false if the event never arrives.
    for (int i = 0; i < 300; ++i) {
      for (const auto& e : f.fake.shell.event_names())
        if (e == name) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Kept to the end of the process: StartUpGoesOnWithoutATray runs setup_app, whose start-up tasks use the App.
  test::AppFixture& f = test::AppFixture::for_process();
};

TEST_F(TrayTest, BuildsTheIconWithItsItems) {
  build_tray(f.app);
  ASSERT_TRUE(f.fake.tray.built);
  const TraySpec& spec = *f.fake.tray.built;
  EXPECT_EQ(spec.id, "main-tray");
  EXPECT_EQ(spec.tooltip, "Morvane");
  EXPECT_FALSE(spec.menu_on_left_click);
  EXPECT_EQ(spec.icon.width, 1u);
  std::vector<std::string> lines;
  // Separators become "---" and items become "id=label", so one comparison checks the order, the
  // ids and the labels together.
  for (const auto& e : spec.menu) lines.push_back(e.separator ? "---" : e.id + "=" + e.label);
  // The built spec lists `stop_recording` even though the stop test below finds it missing from
  // `visible_items` until a recording runs.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "stop_recording=Stop recording", "capture_area=Capture Area", "capture_fullscreen=Fullscreen", "capture_window=Window",
                       "gif=Record GIF", "video=Record Video", "scroll=Scrolling Capture", "ocr=OCR Text", "---",
                       "history=History", "unlock_pins=Unlock All Pins", "close_pins=Close All Pins",
                       "settings=Settings", "---", "quit=Quit"}));
}

TEST_F(TrayTest, StartUpGoesOnWithoutATray) {
  struct Fatal {
    static void handler(const std::string& m) { throw std::runtime_error(m); }
  };
  // Here the handler throws the bare message with no prefix. It is cleared at the end of the test.
  set_fatal_handler(&Fatal::handler);
  // Two ways tray creation fails: no default window icon, or an error from the tray backend. Each
  // is logged with its reason, and start-up carries on.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { f.fake.tray.icon.reset(); }, "[setup] tray init failed: no default window icon\n"},
      {[&] {
         f.fake.tray.icon = RgbaImage{1, 1, {0, 0, 0, 255}};
         f.fake.tray.fail = "no StatusNotifierWatcher on the session bus";
       },
       "[setup] tray init failed: no StatusNotifierWatcher on the session bus\n"},
  };
  // Without a data folder start-up ends right after the window steps, before any database thread starts.
  f.fake.desktop.data.reset();
  for (const auto& [arrange, line] : cases) {
    arrange();
    test::StderrCapture err;
    // `setup_app` still throws, because the data folder was removed, but only after the window
    // steps. So main has been shown, and no tray was built.
    EXPECT_THROW(setup_app(f.app), std::runtime_error);
    EXPECT_TRUE(err.contains(line)) << err.text();
    EXPECT_TRUE(f.fake.shell.is_visible("main"));
    EXPECT_FALSE(f.fake.tray.built);
  }
  set_fatal_handler(nullptr);
}

TEST_F(TrayTest, OnlyALeftButtonReleaseShowsMain) {
  build_tray(f.app);
  // Only a left-button click whose state is Up shows main. A press, other buttons, a double click,
  // and enter, move and leave events must all cause no ops.
  const TrayEvent ignored[] = {
      {TrayEventKind::kClick, TrayButton::kLeft, TrayButtonState::kDown},
      {TrayEventKind::kClick, TrayButton::kRight, TrayButtonState::kUp},
      {TrayEventKind::kClick, TrayButton::kMiddle, TrayButtonState::kUp},
      {TrayEventKind::kDoubleClick, TrayButton::kLeft, TrayButtonState::kUp},
      {TrayEventKind::kEnter, TrayButton::kNone, TrayButtonState::kNone},
      {TrayEventKind::kMove, TrayButton::kNone, TrayButtonState::kNone},
      {TrayEventKind::kLeave, TrayButton::kNone, TrayButtonState::kNone},
  };
  for (const auto& e : ignored) f.fake.tray.icon_event(e);
  EXPECT_EQ(f.fake.shell.ops(), std::vector<std::string>{});
  // Minimized first, so the accepted click must produce "unminimize main" between show and focus.
  f.fake.shell.minimize("main");
  f.fake.tray.icon_event({TrayEventKind::kClick, TrayButton::kLeft, TrayButtonState::kUp});
  EXPECT_EQ(f.fake.shell.ops(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST_F(TrayTest, HistoryShowsAndFocusesWithoutUnminimizing) {
  build_tray(f.app);
  // History shows and focuses main but does not unminimize it, unlike the left click.
  f.fake.tray.click("history");
  EXPECT_EQ(f.fake.shell.ops(), (std::vector<std::string>{"show main", "focus main"}));
  // Once main is closed, History and the left click find no window and do nothing. Ids are matched
  // exactly, and an empty id is ignored.
  f.fake.shell.close("main");
  f.fake.shell.clear_ops();
  f.fake.tray.click("history");
  f.fake.tray.icon_event({TrayEventKind::kClick, TrayButton::kLeft, TrayButtonState::kUp});
  f.fake.tray.click("History");  // ids are exact
  f.fake.tray.click("");
  EXPECT_EQ(f.fake.shell.ops(), std::vector<std::string>{});
}

TEST_F(TrayTest, AGifWhileRecordingIsReportedToThePages) {
  build_tray(f.app);
  // An empty GIF session makes the app read as recording, so the GIF item fails. It logs "already
  // recording" and sends that message to the pages as a `recording-error` event.
  f.app.state().gif_session.lock()->emplace();
  test::StderrCapture err;
  f.fake.tray.click("gif");
  ASSERT_TRUE(wait_for_event("recording-error"));
  // `wait_for` is used because the failure is reported from another thread.
  EXPECT_TRUE(err.wait_for("[tray] gif capture failed: already recording\n"));
  EXPECT_EQ(f.fake.shell.events()[0].payload, (Json{{"message", "already recording"}}));
}

TEST_F(TrayTest, AScrollWhileCapturingIsToldToTheUser) {
  build_tray(f.app);
  // A running scroll session makes the scroll item fail. The pages get `capture-failed` with a
  // message prefixed "Scroll capture failed: ".
  f.app.state().scroll_session.lock()->emplace();
  test::StderrCapture err;
  f.fake.tray.click("scroll");
  EXPECT_TRUE(err.wait_for("[tray] scroll capture failed: already capturing\n"));
  ASSERT_TRUE(wait_for_event("capture-failed"));
  EXPECT_EQ(f.fake.shell.events()[0].payload, (Json{{"message", "Scroll capture failed: already capturing"}}));
}

TEST_F(TrayTest, EachItemReportsItsOwnFailureLine) {
  // None of these can start here (the display fails): each says so on its own line (and recordings tell
  // the pages too).
  build_tray(f.app);
  {
    // Set under the screen mutex, since the capture threads read this flag.
    std::lock_guard<std::mutex> l(f.fake.screen.mutex);
    f.fake.screen.fail_capture = true;
  }
  const std::pair<const char*, const char*> cases[] = {
      {"capture_area", "[tray] area capture failed: "},
      {"capture_fullscreen", "[tray] fullscreen capture failed: "},
      {"capture_window", "[capture] window capture failed: "},
      {"ocr", "[tray] ocr capture failed: "},
      {"scroll", "[tray] scroll capture failed: "},
      {"gif", "[tray] gif capture failed: "},
      {"video", "[tray] video capture failed: "},
  };
  for (const auto& [id, line] : cases) {
    SCOPED_TRACE(id);
    test::StderrCapture err;
    f.fake.tray.click(id);
    // Only the line prefix is checked, because the rest of each line carries the fake display's
    // error text.
    EXPECT_TRUE(err.wait_for(line)) << err.text();
  }
}

// Each door's failure reaches the user once: the event the main window toasts, and, while the main window
// is hidden, a notification.
TEST_F(TrayTest, AFailedCaptureFromTheTrayOrAHotkeyIsToldOnce) {
  // Main stays hidden through the loop, so each failure must give exactly one `capture-failed`
  // event and exactly one notification.
  build_tray(f.app);
  {
    std::lock_guard<std::mutex> l(f.fake.screen.mutex);
    f.fake.screen.fail_capture = true;
  }
  auto notifications = [&]() -> std::vector<std::pair<std::string, std::string>>& {
    std::lock_guard<std::mutex> l(f.fake.desktop.mutex);
    return f.fake.desktop.notifications;
  };
  auto failed_events = [&] {
    const std::vector<std::string> names = f.fake.shell.event_names();
    return std::count(names.begin(), names.end(), "capture-failed");
  };
  // Three tray items and two hotkey actions, covering both captures and recordings.
  const std::function<void()> doors[] = {
      [&] { f.fake.tray.click("capture_fullscreen"); },
      [&] { f.fake.tray.click("capture_window"); },
      [&] { f.fake.tray.click("video"); },
      [&] { hotkey_action_thread(f.app, Action::kFullscreen); },
      [&] { hotkey_action_thread(f.app, Action::kGif); },
  };
  for (std::size_t i = 0; i < std::size(doors); ++i) {
    SCOPED_TRACE(i);
    test::StderrCapture err;
    f.fake.shell.clear_events();
    notifications().clear();
    doors[i]();
    // Waits up to about three seconds for the first event, then 50 ms more so that a duplicate
    // report would be counted.
    for (int tries = 0; tries < 300 && failed_events() == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second report would show by now
    EXPECT_EQ(failed_events(), 1);
    std::lock_guard<std::mutex> l(f.fake.desktop.mutex);
    ASSERT_EQ(f.fake.desktop.notifications.size(), 1u);
    const auto [title, body] = f.fake.desktop.notifications[0];
    // The title depends on whether a capture or a recording failed; either way the body contains
    // "failed".
    EXPECT_TRUE(title == "Capture failed" || title == "Recording failed") << title;
    EXPECT_NE(body.find("failed"), std::string::npos) << body;
  }

  // With the main window on the screen its toast says it, and no notification comes.
  f.fake.shell.show("main");
  f.fake.shell.clear_events();
  notifications().clear();
  hotkey_action_thread(f.app, Action::kFullscreen);
  // Checked without polling: the hotkey's failure report is expected to be in place when
  // `hotkey_action_thread` returns.
  EXPECT_EQ(failed_events(), 1);
  EXPECT_TRUE(f.fake.desktop.notifications.empty());
}

TEST_F(TrayTest, StopRecordingIsOfferedWhileARecordingRunsAndStopsItWithSaving) {
  build_tray(f.app);
  const auto stop_offered = [&] {
    const std::vector<std::string> items = f.fake.tray.visible_items();
    return std::find(items.begin(), items.end(), "stop_recording") != items.end();
  };
  EXPECT_FALSE(stop_offered());
  for (const char* kind : {"gif", "video"}) {
    SCOPED_TRACE(kind);
    // The flags are shared with the session placed in the app state, so the test sees what the
    // tray item sets through its stop and cancel atomics.
    SessionFlags flags;
    const bool gif = std::string_view(kind) == "gif";
    if (gif)
      f.app.state().gif_session.lock()->emplace(GifSession{flags});
    else
      f.app.state().video_session.lock()->emplace(VideoSession{flags});
    // `recording_changed` refreshes which items the tray shows, so it must follow each change to
    // the sessions.
    recording_changed(f.app);
    EXPECT_TRUE(stop_offered());
    f.fake.tray.click("stop_recording");
    // Stop sets the stop flag and leaves cancel unset, so the recording is finished and saved
    // rather than dropped.
    EXPECT_TRUE(flags.stop->load());
    EXPECT_FALSE(flags.cancel->load()) << "the tray's Stop must save the recording";
    if (gif)
      f.app.state().gif_session.lock()->reset();
    else
      f.app.state().video_session.lock()->reset();
    recording_changed(f.app);
    EXPECT_FALSE(stop_offered());
  }
  // With nothing recording the item does nothing (a menu the panel drew before the end may still offer it).
  f.fake.tray.click("stop_recording");
  // With no recording, the click must cause no window op.
  EXPECT_EQ(f.fake.shell.ops(), std::vector<std::string>{});
}

TEST_F(TrayTest, SettingsAndPinItemsReachTheWindows) {
  build_tray(f.app);
  // Settings must create its window, Unlock All Pins sends `pins-unlocked`, and Close All Pins
  // must close the existing `pin-1` window.
  f.fake.tray.click("settings");
  EXPECT_TRUE(f.fake.shell.has_window("settings"));
  f.fake.tray.click("unlock_pins");
  EXPECT_EQ(f.fake.shell.event_names(), std::vector<std::string>{"pins-unlocked"});
  f.fake.shell.create_window({.label = "pin-1", .url = "pin.html"});
  f.fake.tray.click("close_pins");
  EXPECT_FALSE(f.fake.shell.has_window("pin-1"));
}

TEST_F(TrayTest, QuitEndsTheProcessWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the worker pool runs threads
  build_tray(f.app);
  // Quit must end the process with exit code 0. The empty pattern accepts any stderr output.
  EXPECT_EXIT(f.fake.tray.click("quit"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane
