/*
 * Exercises global shortcuts: building the hotkey-to-action map from stored settings, registrar
 * failures, the failure notice and the list kept for the settings page, dispatch of key presses,
 * stopping a recording, the transient Enter and Escape pair of a scrolling capture, poisoned
 * locks, and pausing from the settings window. HotkeysTest installs the shortcut handler and
 * routes shell invocations through a Router built from command_table, so apply_shortcuts and the
 * plugin commands reach the app. The fake registrar keeps an ops log and a registered set. The
 * tests compare these with the map, and expect_map_matches_registrar checks that both hold the
 * same keys. Log lines are read through StderrCapture.
 */
#include "control/hotkeys.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/accelerator.hpp"
#include "app/router.hpp"
#include "control/command_table.hpp"
#include "control/plugins.hpp"
#include "control/startup.hpp"
#include "record/recordings.hpp"
#include "scroll/transient_hotkeys.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane {
namespace {

using Map = std::map<Hotkey, Action>;

Hotkey hk(const char* text) { return parse_accelerator(text); }

struct HotkeysTest : ::testing::Test {
  HotkeysTest() {
    // The shortcut handler is installed before any test registers, so fake presses reach
    // on_global_shortcut.
    install_shortcut_handler(f.app);
    // The lambda captures this, so the router member must outlive every invocation the fake shell
    // makes.
    f.fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
  }
  // The map is copied while the lock is held, so tests compare a snapshot without keeping the
  // lock.
  Map map() { return *f.app.state().hotkeys.lock(); }
  void set_shortcuts(Json shortcuts) { f.app.settings_store()->set("shortcuts", std::move(shortcuts)); }
  // The map must always match what the registrar holds.
  void expect_map_matches_registrar() {
    std::set<Hotkey> mapped;
    for (const auto& [h, a] : map()) mapped.insert(h);
    EXPECT_EQ(mapped, f.fake.hotkeys.registered());
  }

  test::AppFixture f;
  // Declared after f, so f.app already exists when the router is built from it.
  Router router{f.app, command_table()};
};

TEST_F(HotkeysTest, WithoutSettingsTheSixDefaultsRegisterInOrder) {
  // register_shortcuts returns the accelerators that failed, so an empty list means all six
  // registered.
  EXPECT_EQ(register_shortcuts(f.app), std::vector<std::string>{});
  // Each rebuild first drops every grab, then registers the actions in a fixed order: area,
  // repeatArea, fullscreen, window, ocr, scroll.
  EXPECT_EQ(f.fake.hotkeys.ops(),
            (std::vector<std::string>{"unregister all", "register PrintScreen", "register Ctrl+Alt+PrintScreen",
                                      "register Ctrl+PrintScreen", "register Shift+PrintScreen",
                                      "register Alt+PrintScreen", "register Ctrl+Shift+PrintScreen"}));
  EXPECT_EQ(map(), (Map{{hk("PrintScreen"), Action::kArea},
                        {hk("Ctrl+Alt+PrintScreen"), Action::kRepeatArea},
                        {hk("Ctrl+PrintScreen"), Action::kFullscreen},
                        {hk("Shift+PrintScreen"), Action::kWindow},
                        {hk("Alt+PrintScreen"), Action::kOcr},
                        {hk("Ctrl+Shift+PrintScreen"), Action::kScroll}}));
}

TEST_F(HotkeysTest, StoredShortcutsEmptyDuplicateUnparsableAndOtherTypes) {
  // An empty string disables an action. A value that is not a string, null included, falls back to
  // that action's default key.
  set_shortcuts({{"area", ""},                   // disabled: not registered, not reported
                 {"repeatArea", "Ctrl+Shift+A"},
                 {"fullscreen", "Ctrl+Shift+A"},  // the same as repeatArea: refused, listed once
                 {"window", "Ctrl+Foo"},
                 {"ocr", 7},                      // not a text: the default
                 {"scroll", nullptr}});
  test::StderrCapture err;
  const auto failures = register_shortcuts(f.app);
  // The duplicate is listed once and only under the later action; the earlier action keeps the
  // key.
  EXPECT_EQ(failures, (std::vector<std::string>{"Ctrl+Shift+A", "Ctrl+Foo"}));
  EXPECT_EQ(err.text(),
            "[hotkeys] 'Ctrl+Shift+A' (fullscreen) failed to register: already registered by this application\n"
            "[hotkeys] 'Ctrl+Foo' (window) parse error: unknown key 'Foo'\n");
  // Only three entries remain: the disabled area, the refused fullscreen and the unparsable window
  // have none.
  EXPECT_EQ(map(), (Map{{hk("Ctrl+Shift+A"), Action::kRepeatArea},
                        {hk("Alt+PrintScreen"), Action::kOcr},
                        {hk("Ctrl+Shift+PrintScreen"), Action::kScroll}}));
  expect_map_matches_registrar();

  // A shortcuts value that is not an object is ignored as a whole, so all six defaults come back.
  set_shortcuts("not an object");
  EXPECT_EQ(register_shortcuts(f.app), std::vector<std::string>{});
  EXPECT_EQ(map().size(), 6u);
}

TEST_F(HotkeysTest, AKeyHeldByAnotherProgramIsListedAndTheRestRegister) {
  f.fake.hotkeys.hold_elsewhere(hk("PrintScreen"));
  test::StderrCapture err;
  // A key held by another program fails alone; the other five still register.
  EXPECT_EQ(register_shortcuts(f.app), std::vector<std::string>{"PrintScreen"});
  EXPECT_EQ(err.text(), "[hotkeys] 'PrintScreen' (area) failed to register: held by another program\n");
  EXPECT_EQ(map().size(), 5u);
  expect_map_matches_registrar();
}

TEST_F(HotkeysTest, FailedShortcutsAreToldApartAndListedForTheSettingsPageUntilRebound) {
  register_core_plugins(f.app);
  f.fake.hotkeys.hold_elsewhere(hk("PrintScreen"));
  f.fake.hotkeys.hold_elsewhere(hk("Shift+PrintScreen"));
  set_shortcuts({{"scroll", "Ctrl+Foo"}});
  test::StderrCapture err;
  // register_shortcut_set keeps each failure's reason, which the notice turns into one line per
  // failure under the action's display name.
  const auto notice = unavailable_shortcuts_notice(register_shortcut_set(f.app));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Some shortcuts do not work");
  EXPECT_EQ(notice->body,
            "PrintScreen (Capture Area): another program holds it.\n"
            "Shift+PrintScreen (Capture Window): another program holds it.\n"
            "Ctrl+Foo (Scrolling Capture): unknown key 'Foo'.\n"
            "Choose other keys under Settings, Shortcuts.");

  auto failures = [&] {
    auto reply = f.fake.shell.invoke("plugin:global-shortcut|failures", Json::object(), "settings");
    EXPECT_TRUE(reply->wait());
    // "no reply" stands in for a missing JSON value, so the comparison fails visibly instead of
    // throwing.
    return reply->json_value().value_or(Json("no reply"));
  };
  // The failure list is read from the settings window through the plugin command and follows the
  // registration order.
  EXPECT_EQ(failures(), Json({"PrintScreen", "Shift+PrintScreen", "Ctrl+Foo"}));
  // Rebound in the settings page: the save registers again and the list follows, without a notification.
  set_shortcuts({{"area", "F9"}, {"window", "F10"}});
  // A save that clears every failure updates the list and posts no desktop notification.
  auto reply = f.fake.shell.invoke("apply_shortcuts", Json::object());
  ASSERT_TRUE(reply->wait());
  EXPECT_EQ(failures(), Json::array());
  EXPECT_TRUE(map().count(hk("F9")));
  EXPECT_TRUE(f.fake.desktop.notifications.empty());
}

TEST(ShortcutNotice, OneFailureIsSaidInTheSingular) {
  EXPECT_FALSE(unavailable_shortcuts_notice({}));
  // With the last flag set, the line uses the held-by-another-program wording, not the "refused"
  // reason text.
  const auto notice = unavailable_shortcuts_notice({{"OCR Text", "Alt+PrintScreen", "refused", true}});
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "A shortcut does not work");
  EXPECT_EQ(notice->body, "Alt+PrintScreen (OCR Text): another program holds it.\nChoose other keys under Settings, Shortcuts.");
}

TEST_F(HotkeysTest, ApplyShortcutsRebuildsRepliesAndAnnouncesSettingsChanged) {
  register_shortcuts(f.app);
  set_shortcuts({{"area", "Ctrl+Bogus"}});
  test::StderrCapture err;
  auto reply = f.fake.shell.invoke("apply_shortcuts", Json::object());
  ASSERT_TRUE(reply->wait());
  // The reply is the list of failed accelerators, and settings-changed goes out with a null
  // payload.
  EXPECT_EQ(reply->json_value(), Json(std::vector<std::string>{"Ctrl+Bogus"}));
  EXPECT_EQ(f.fake.shell.event_names(), std::vector<std::string>{"settings-changed"});
  EXPECT_EQ(f.fake.shell.events()[0].payload, Json(nullptr));
  // A stored key that fails to parse does not fall back to the default for that action.
  EXPECT_FALSE(map().count(hk("PrintScreen")));

  set_shortcuts(Json::object());
  reply = f.fake.shell.invoke("apply_shortcuts", Json::object());
  ASSERT_TRUE(reply->wait());
  EXPECT_EQ(reply->json_value(), Json::array());
  EXPECT_TRUE(map().count(hk("PrintScreen")));
}

TEST_F(HotkeysTest, PressesStartActionsReleasesAndUnknownKeysDoNothing) {
  register_shortcuts(f.app);
  test::StderrCapture err;
  // Releasing a mapped key starts nothing.
  ASSERT_TRUE(f.fake.hotkeys.release(hk("Ctrl+Shift+PrintScreen")));
  on_global_shortcut(f.app, hk("Ctrl+F9"), KeyState::kPressed);  // not in the map
  // Gives any action that a press might have started time to log before stderr is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(err.text(), "");

  // A scrolling capture runs: the scroll shortcut is refused, on its own thread.
  f.app.state().scroll_session.lock()->emplace();
  ASSERT_TRUE(f.fake.hotkeys.press(hk("Ctrl+Shift+PrintScreen")));
  EXPECT_TRUE(err.wait_for("[hotkeys] action failed: already capturing\n"));
}

// The area shortcut while a GIF or video records stops and saves it, and opens no overlay over it; the
// other shortcuts keep their own actions. The stop key is the area shortcut's, as registered.
TEST_F(HotkeysTest, TheAreaShortcutStopsAndSavesARunningRecording) {
  set_shortcuts({{"area", "Ctrl+F9"}});
  register_shortcuts(f.app);
  // The stop key is the area accelerator as registered, not its default.
  EXPECT_EQ(recording_stop_key(f.app), std::optional<std::string>("Ctrl+F9"));
  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "video" : "gif");
    SessionFlags flags;
    // The session holds the same stop and cancel flags that the test polls below.
    if (video) *f.app.state().video_session.lock() = VideoSession{flags};
    else *f.app.state().gif_session.lock() = GifSession{flags};
    f.fake.shell.clear_ops();
    ASSERT_TRUE(f.fake.hotkeys.press(hk("Ctrl+F9")));
    // Polls for up to 300 × 10 ms = 3 s, because the press is handled on another thread.
    for (int i = 0; i < 300 && !flags.stop->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(flags.stop->load());
    EXPECT_FALSE(flags.cancel->load());  // saved, as the toolbar's Stop does
    // Waits a little longer so that any overlay opened late would still show in the ops log.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& op : f.fake.shell.ops())
      EXPECT_EQ(op.find("capture-"), std::string::npos) << "an overlay opened over the recording: " << op;
    // Both slots are emptied so the next pass starts with only the recording it sets.
    f.app.state().video_session.lock()->reset();
    f.app.state().gif_session.lock()->reset();
  }
  set_shortcuts({{"area", ""}});
  register_shortcuts(f.app);
  // With the area shortcut disabled there is no stop key.
  EXPECT_EQ(recording_stop_key(f.app), std::nullopt);
}

TEST_F(HotkeysTest, TransientPairFinishesOrCancelsTheScrollingCapture) {
  register_shortcuts(f.app);
  ScrollSession session;
  *f.app.state().scroll_session.lock() = session;
  f.fake.hotkeys.clear_ops();

  set_transient_hotkeys(f.app, true);
  // The pair is registered on top of the six shortcuts, without a full rebuild.
  EXPECT_EQ(f.fake.hotkeys.ops(), (std::vector<std::string>{"register Enter", "register Escape"}));
  EXPECT_EQ(map().at(hk("Enter")), Action::kConfirm);
  EXPECT_EQ(map().at(hk("Escape")), Action::kCancel);

  ASSERT_TRUE(f.fake.hotkeys.press(hk("Enter")));
  for (int i = 0; i < 300 && !session.stop->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(session.stop->load());
  // Enter stops the capture without setting cancel, so it is saved.
  EXPECT_FALSE(session.cancel->load());  // Enter saves

  ScrollSession second;
  *f.app.state().scroll_session.lock() = second;
  ASSERT_TRUE(f.fake.hotkeys.press(hk("Escape")));
  for (int i = 0; i < 300 && !second.stop->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Escape sets both cancel and stop.
  EXPECT_TRUE(second.cancel->load());
  EXPECT_TRUE(second.stop->load());

  f.fake.hotkeys.clear_ops();
  set_transient_hotkeys(f.app, false);
  // Turning the pair off unregisters only Enter and Escape and leaves the six shortcuts mapped.
  EXPECT_EQ(f.fake.hotkeys.ops(), (std::vector<std::string>{"unregister Enter", "unregister Escape"}));
  EXPECT_EQ(map().size(), 6u);
  expect_map_matches_registrar();
}

TEST_F(HotkeysTest, ASettingsSaveDuringAScrollingCaptureDropsThePair) {
  register_shortcuts(f.app);
  set_transient_hotkeys(f.app, true);
  // apply_shortcuts rebuilds from the file, so Enter and Escape are no longer grabbed or mapped.
  auto reply = f.fake.shell.invoke("apply_shortcuts", Json::object());
  ASSERT_TRUE(reply->wait());
  EXPECT_FALSE(map().count(hk("Enter")));
  EXPECT_FALSE(map().count(hk("Escape")));
  expect_map_matches_registrar();

  f.fake.hotkeys.clear_ops();
  set_transient_hotkeys(f.app, false);  // at the end of that capture: nothing left to release
  // Because the rebuild already dropped the pair, turning it off finds nothing to unregister.
  EXPECT_EQ(f.fake.hotkeys.ops(), std::vector<std::string>{});
  EXPECT_EQ(map().size(), 6u);
}

TEST_F(HotkeysTest, ATransientKeyThatCannotRegisterIsLoggedAndTheOtherWorks) {
  f.fake.hotkeys.hold_elsewhere(hk("Enter"));
  test::StderrCapture err;
  set_transient_hotkeys(f.app, true);
  EXPECT_EQ(err.text(), "[hotkeys] transient 'Enter' failed to register: held by another program\n");
  // No shortcuts were registered in this test, so Escape is the only entry.
  EXPECT_EQ(map(), (Map{{hk("Escape"), Action::kCancel}}));
}

TEST_F(HotkeysTest, ATransientKeyNeverReleasesAConfiguredShortcutOnTheSameKey) {
  set_shortcuts({{"area", "Enter"}});
  register_shortcuts(f.app);
  test::StderrCapture err;
  set_transient_hotkeys(f.app, true);
  // Enter is already taken by the area shortcut, so the transient registration fails.
  EXPECT_TRUE(err.contains("[hotkeys] transient 'Enter' failed to register: already registered"));
  set_transient_hotkeys(f.app, false);
  // Turning the pair off leaves the configured Enter grabbed and mapped to the area action.
  EXPECT_EQ(map().at(hk("Enter")), Action::kArea);
  expect_map_matches_registrar();
}

TEST_F(HotkeysTest, TransientPairRegisteredDuringARebuildEndsUpMapped) {
  // Another thread turns the pair on while register_shortcuts is releasing the old set: it must wait for
  // the rebuild, or Enter and Escape would stay grabbed without a map entry.
  std::thread other;
  // The hook runs inside the rebuild's unregister-all. It starts the other thread once (the
  // joinable check stops a second start), then sleeps so that thread calls set_transient_hotkeys
  // mid-rebuild.
  f.fake.hotkeys.during_unregister_all = [&] {
    if (other.joinable()) return;
    other = std::thread([&] { set_transient_hotkeys(f.app, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  register_shortcuts(f.app);
  other.join();
  EXPECT_EQ(map().at(hk("Enter")), Action::kConfirm);
  // The six shortcuts plus Enter and Escape give 8 entries.
  EXPECT_EQ(map().size(), 8u);
  expect_map_matches_registrar();
}

TEST_F(HotkeysTest, APoisonedMapIsRebuiltAndOtherwiseLeftAlone) {
  try {
    // The guard is destroyed during unwinding, which leaves the map poisoned.
    auto held = f.app.state().hotkeys.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  // With the map poisoned, the pair is neither registered nor mapped.
  set_transient_hotkeys(f.app, true);  // does nothing on a poisoned map
  EXPECT_TRUE(f.fake.hotkeys.registered().empty());
  {
    test::StderrCapture err;
    on_hotkey_event(f.app, hk("PrintScreen"));
    EXPECT_EQ(err.text(), "[hotkeys] press ignored: poisoned lock: another task failed inside\n");
  }
  // A full rebuild still works on the poisoned map and restores the six defaults.
  EXPECT_EQ(register_shortcuts(f.app), std::vector<std::string>{});
  EXPECT_EQ(map().size(), 6u);
}

TEST_F(HotkeysTest, WithoutARegistrarEveryShortcutFails) {
  // With no registrar, each of the six fails with its own log line and the map stays empty.
  f.app.platform().hotkeys = nullptr;
  test::StderrCapture err;
  EXPECT_EQ(register_shortcuts(f.app).size(), 6u);
  EXPECT_TRUE(err.contains("[hotkeys] 'PrintScreen' (area) failed to register: no global-shortcut registrar\n"));
  EXPECT_TRUE(map().empty());
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The key recorder of the settings page sets our grabs aside and takes them up again from the file.
TEST_F(HotkeysTest, TheSettingsWindowPausesAndResumesTheShortcuts) {
  // Registering the core plugins makes the global-shortcut plugin commands reachable.
  register_core_plugins(f.app);
  f.fake.shell.create_window(WindowSpec{.label = "settings", .url = "settings.html"});
  register_shortcuts(f.app);
  ASSERT_EQ(f.fake.hotkeys.registered().size(), 6u);

  // A pause from any window but "settings" is rejected and keeps every grab.
  auto from_main = f.fake.shell.invoke("plugin:global-shortcut|pause", Json::object(), "main");
  ASSERT_TRUE(from_main->wait());
  EXPECT_TRUE(from_main->rejection());
  EXPECT_EQ(f.fake.hotkeys.registered().size(), 6u);

  auto paused = f.fake.shell.invoke("plugin:global-shortcut|pause", Json::object(), "settings");
  ASSERT_TRUE(paused->wait());
  ASSERT_FALSE(paused->rejection()) << *paused->rejection();
  // Pausing empties both the registrar and the map, so a press is not delivered.
  EXPECT_TRUE(f.fake.hotkeys.registered().empty());
  EXPECT_TRUE(map().empty());
  EXPECT_FALSE(f.fake.hotkeys.press(hk("PrintScreen")));

  // A key changed meanwhile in the file is what comes back.
  set_shortcuts({{"area", "F9"}});
  f.fake.hotkeys.hold_elsewhere(hk("Ctrl+PrintScreen"));
  // Resuming reads the file again, so F9 replaces PrintScreen; the reply lists what failed, as
  // register_shortcuts does.
  auto resumed = f.fake.shell.invoke("plugin:global-shortcut|resume", Json::object(), "settings");
  ASSERT_TRUE(resumed->wait());
  EXPECT_EQ(resumed->json_value(), Json::array({"Ctrl+PrintScreen"}));
  EXPECT_EQ(f.fake.hotkeys.registered().count(hk("F9")), 1u);
  EXPECT_EQ(f.fake.hotkeys.registered().count(hk("PrintScreen")), 0u);
  expect_map_matches_registrar();
}

// A recorder still listening when its window goes leaves nothing to take the grabs up again but the
// window's own event: each way out registers them from the file once more.
TEST_F(HotkeysTest, ShortcutsPausedByAWindowThatGoesAreRegisteredAgain) {
  register_core_plugins(f.app);
  const auto pause = [&] {
    auto reply = f.fake.shell.invoke("plugin:global-shortcut|pause", Json::object(), "settings");
    ASSERT_TRUE(reply->wait());
    ASSERT_FALSE(reply->rejection()) << *reply->rejection();
  };
  // Polls for up to 500 × 10 ms = 5 s, because the re-registration runs off the calling thread.
  const auto registered_again = [&] {
    for (int i = 0; i < 500 && f.fake.hotkeys.registered().size() != 6u; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return f.fake.hotkeys.registered().size() == 6u;
  };
  struct Case {
    const char* name;
    std::string label;
    WindowEvent event;
    bool comes_back;
  };
  const Case cases[] = {
      {"the settings window closed", "settings", WindowEvent::kDestroyed, true},
      {"the settings window hid", "settings", WindowEvent::kHidden, true},
      {"it lost the focus only", "settings", WindowEvent::kBlurred, false},
      {"another window closed", "ocr", WindowEvent::kDestroyed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.fake.shell.create_window(WindowSpec{.label = "settings", .url = "settings.html"});
    register_shortcuts(f.app);
    pause();
    ASSERT_TRUE(f.fake.hotkeys.registered().empty());
    // None of these events is reported as handled by the return value.
    EXPECT_FALSE(on_main_window_event(f.app, c.label, c.event));
    if (c.comes_back) {
      EXPECT_TRUE(registered_again()) << f.fake.hotkeys.registered().size();
      expect_map_matches_registrar();
    } else {
      EXPECT_TRUE(f.fake.hotkeys.registered().empty());  // nothing was started that could register them
    }
    // Each case closes the settings window and creates it anew, then registers and pauses again.
    f.fake.shell.close("settings");
  }

  // A pause that arrives after its window went holds nothing aside.
  register_shortcuts(f.app);
  // With the settings window already closed, the pause holds nothing aside and all six grabs stay.
  pause();
  EXPECT_EQ(f.fake.hotkeys.registered().size(), 6u);
}

}  // namespace
}  // namespace morvane
