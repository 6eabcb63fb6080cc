// The X11 shortcut registrar against a real X server: grabs, presses from XTest (xdotool), lock
// modifiers, auto-repeat, and a key held by another client.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/router.hpp"
#include "control/command_table.hpp"
#include "control/hotkeys.hpp"
#include "platform/linux/xcb_hotkeys.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// One private X server for the binary: grabs of tests running in parallel on a shared display would clash.
test::XServer* g_xserver = nullptr;

struct XEnvironment : ::testing::Environment {
  void SetUp() override {
    g_xserver = new test::XServer("800x600x24", false);
    setenv("DISPLAY", g_xserver->display.c_str(), 1);  // for our connections and for xdotool
  }
  void TearDown() override {
    delete g_xserver;
    g_xserver = nullptr;
  }
};

// Runs a command line through the shell; answers its exit status.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new XEnvironment);

// The test's stand-in for the main loop: posted functions run on the test thread while it waits.
class MainQueue {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> l(mutex_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Runs posted functions until pred holds or the time is up; answers pred.
  bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> l(mutex_);
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        // Wake now and then: pred may turn true on another thread without anything being posted.
        if (!cv_.wait_for(l, 20ms, [this] { return !queue_.empty(); })) continue;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }
  // Runs whatever arrives within the period.
  void run_for(std::chrono::milliseconds period) {
    run_until([] { return false; }, period);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

struct Event {
  Hotkey hotkey;
  KeyState state;
  bool operator==(const Event&) const = default;
};
void PrintTo(const Event& e, std::ostream* os) {
  *os << hotkey_text(e.hotkey) << (e.state == KeyState::kPressed ? " down" : " up");
}

// Another X client, to hold keys the way another program would.
class OtherClient {
 public:
  OtherClient() : conn_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    syms_ = xcb_key_symbols_alloc(conn_);
  }
  ~OtherClient() {
    xcb_key_symbols_free(syms_);
    xcb_disconnect(conn_);
  }
  xcb_keycode_t keycode(xcb_keysym_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, sym);
    const xcb_keycode_t c = codes ? codes[0] : 0;
    free(codes);
    return c;
  }
  // True when the server granted the grab.
  bool grab(xcb_keysym_t sym, std::uint16_t mods) {
    xcb_generic_error_t* e = xcb_request_check(
        conn_, xcb_grab_key_checked(conn_, 1, root_, mods, keycode(sym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    free(e);
    return e == nullptr;
  }
  void ungrab(xcb_keysym_t sym, std::uint16_t mods) {
    free(xcb_request_check(conn_, xcb_ungrab_key_checked(conn_, keycode(sym), root_, mods)));
  }

 private:
  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t* syms_ = nullptr;
};

struct RegistrarTest : ::testing::Test {
  RegistrarTest() : registrar([this](std::function<void()> fn) { main.post(std::move(fn)); }) {
    registrar.set_press_handler([this](const Hotkey& h, KeyState s) {
      EXPECT_EQ(std::this_thread::get_id(), test_thread);  // delivered through the main-thread post
      events.push_back({h, s});
    });
  }
  // Sends keys and waits until `count` events arrived (or a little longer when none are expected).
  std::vector<Event> keys(const std::string& xdotool_args, std::size_t count) {
    events.clear();
    EXPECT_EQ(run("xdotool " + xdotool_args), 0);
    if (count == 0)
      main.run_for(300ms);
    else
      main.run_until([&] { return events.size() >= count; });
    main.run_for(100ms);  // anything extra would show up here
    return events;
  }

  std::thread::id test_thread = std::this_thread::get_id();
  MainQueue main;
  std::vector<Event> events;
  XcbHotkeyRegistrar registrar;
};

const Hotkey kPrint{0, Key::kPrintScreen};
const Hotkey kCtrlAltPrint{kModCtrl | kModAlt, Key::kPrintScreen};
const Hotkey kSuperShiftS{kModSuper | kModShift, key_letter('S')};

TEST_F(RegistrarTest, PressesReachTheHandlerWithAndWithoutLocks) {
  registrar.register_hotkey(kPrint);
  registrar.register_hotkey(kCtrlAltPrint);
  registrar.register_hotkey(kSuperShiftS);

  const std::vector<Event> print{{kPrint, KeyState::kPressed}, {kPrint, KeyState::kReleased}};
  EXPECT_EQ(keys("key Print", 2), print);
  EXPECT_EQ(keys("key ctrl+alt+Print", 2),
            (std::vector<Event>{{kCtrlAltPrint, KeyState::kPressed}, {kCtrlAltPrint, KeyState::kReleased}}));
  EXPECT_EQ(keys("key super+shift+s", 2),
            (std::vector<Event>{{kSuperShiftS, KeyState::kPressed}, {kSuperShiftS, KeyState::kReleased}}));
  EXPECT_TRUE(keys("key shift+Print", 0).empty());  // not registered
  EXPECT_TRUE(keys("key ctrl+Print", 0).empty());

  // Num Lock and Caps Lock on: the same presses still count.
  ASSERT_EQ(run("xdotool key Num_Lock"), 0);
  EXPECT_EQ(keys("key Print", 2), print);
  ASSERT_EQ(run("xdotool key Caps_Lock"), 0);
  EXPECT_EQ(keys("key Print", 2), print);
  EXPECT_EQ(keys("key ctrl+alt+Print", 2),
            (std::vector<Event>{{kCtrlAltPrint, KeyState::kPressed}, {kCtrlAltPrint, KeyState::kReleased}}));
  ASSERT_EQ(run("xdotool key Num_Lock key Caps_Lock"), 0);
}

TEST_F(RegistrarTest, AHeldKeyIsOnePress) {
  ASSERT_EQ(run("xset r on r rate 200 50"), 0);  // repeat after 200 ms, 50 a second
  registrar.register_hotkey(kPrint);
  events.clear();
  ASSERT_EQ(run("xdotool keydown Print sleep 0.8 keyup Print"), 0);
  main.run_until([&] { return events.size() >= 2; });
  main.run_for(200ms);
  EXPECT_EQ(events, (std::vector<Event>{{kPrint, KeyState::kPressed}, {kPrint, KeyState::kReleased}}));
}

TEST_F(RegistrarTest, AKeyHeldByAnotherClientFailsAndLeavesNoHalfGrab) {
  OtherClient other;
  // The other client holds only the Caps Lock variant: ours must fail as a whole and give back the rest.
  ASSERT_TRUE(other.grab(XK_Print, XCB_MOD_MASK_LOCK));
  try {
    registrar.register_hotkey(kPrint);
    ADD_FAILURE() << "registered a key another client holds";
  } catch (const HotkeyHeldElsewhere& e) {
    EXPECT_STREQ(e.what(), "the key combination is already grabbed by another X client");
  }
  EXPECT_TRUE(other.grab(XK_Print, 0)) << "the variants that did succeed were not released";
  EXPECT_TRUE(keys("key Print", 0).empty());

  other.ungrab(XK_Print, 0);
  other.ungrab(XK_Print, XCB_MOD_MASK_LOCK);
  registrar.register_hotkey(kPrint);  // free again
  EXPECT_EQ(keys("key Print", 2).size(), 2u);
}

TEST_F(RegistrarTest, DuplicatesAreRefusedAndUnregisteringReleasesTheKey) {
  registrar.register_hotkey(kPrint);
  try {
    registrar.register_hotkey(kPrint);
    ADD_FAILURE() << "a duplicate was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "already registered by this application");
  }
  registrar.unregister_hotkey(kPrint);
  EXPECT_TRUE(keys("key Print", 0).empty());
  EXPECT_THROW(registrar.unregister_hotkey(kPrint), std::runtime_error);

  registrar.register_hotkey(kPrint);
  registrar.register_hotkey(kCtrlAltPrint);
  registrar.unregister_all();
  OtherClient other;
  EXPECT_TRUE(other.grab(XK_Print, 0));
  EXPECT_TRUE(other.grab(XK_Print, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

TEST_F(RegistrarTest, AKeyboardLayoutChangeGrabsTheHotkeyOnItsNewKey) {
  // A German layout swaps Y and Z: Ctrl+Z then sits on the key code that was Y's.
  const Hotkey ctrl_z{kModCtrl, key_letter('Z')};
  registrar.register_hotkey(ctrl_z);
  const std::vector<Event> press{{ctrl_z, KeyState::kPressed}, {ctrl_z, KeyState::kReleased}};
  EXPECT_EQ(keys("key ctrl+z", 2), press);
  ASSERT_EQ(run("setxkbmap de"), 0);
  struct Restore {
    ~Restore() { run("setxkbmap us"); }
  } restore;
  // The registrar hears of the change on its own thread: press until it has taken the key up.
  bool taken = false;
  for (int i = 0; i < 50 && !taken; ++i) taken = keys("key ctrl+z", 2) == press;
  ASSERT_TRUE(taken) << "Ctrl+Z on its new key never reached the handler";
  EXPECT_TRUE(keys("key ctrl+y", 0).empty()) << "the old key code is still grabbed";
  ASSERT_EQ(run("xdotool key Num_Lock key Caps_Lock"), 0);
  EXPECT_EQ(keys("key ctrl+z", 2), press) << "with Num Lock and Caps Lock on";
  ASSERT_EQ(run("xdotool key Num_Lock key Caps_Lock"), 0);
}

TEST_F(RegistrarTest, AKeyStaysHeldWhileTheKeyboardMapChanges) {
  // XTest and every new keyboard send a map change when they start typing; the registrar then grabs
  // again. Another client trying all the while to take Print must never get it: if it could, a press in
  // that moment would have gone to the focused window instead of the hotkey.
  registrar.register_hotkey(kPrint);
  OtherClient other;
  std::atomic<bool> done{false};
  std::atomic<int> attempts{0}, taken{0};
  std::thread taker([&] {
    while (!done) {
      ++attempts;
      if (other.grab(XK_Print, 0)) {
        ++taken;
        other.ungrab(XK_Print, 0);
      }
    }
  });
  // Rewriting a key's symbols as they are is a change of map all the same.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(run("xmodmap -e 'keycode 218 = Print NoSymbol Print'"), 0);
  const std::vector<Event> press{{kPrint, KeyState::kPressed}, {kPrint, KeyState::kReleased}};
  EXPECT_EQ(keys("key Print", 2), press);
  done = true;
  taker.join();
  EXPECT_EQ(taken.load(), 0) << "another client took Print in " << taken << " of " << attempts << " attempts";
}

TEST_F(RegistrarTest, AKeyThatIsNotOnTheKeyboardFails) {
  // Xvfb's default map has no F24 key.
  try {
    registrar.register_hotkey({0, key_function(24)});
    ADD_FAILURE() << "F24 registered";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no key for F24 on this keyboard");
  }
}

// The application's shortcuts on the real registrar.
struct AppShortcutsTest : RegistrarTest {
  AppShortcutsTest() {
    f.app.platform().hotkeys = &registrar;
    install_shortcut_handler(f.app);
    f.fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
  }
  Json apply_shortcuts() {
    auto reply = f.fake.shell.invoke("apply_shortcuts", Json::object());
    EXPECT_TRUE(reply->wait());
    return reply->json_value().value_or(Json("no reply"));
  }
  test::AppFixture f;
  Router router{f.app, command_table()};
};

TEST_F(AppShortcutsTest, PrintScreenRunsTheAreaActionAlsoWithNumLock) {
  EXPECT_EQ(apply_shortcuts(), Json::array());
  for (const char* keys : {"key Print", "key Num_Lock key Print key Num_Lock"}) {
    SCOPED_TRACE(keys);
    f.fake.shell.clear_ops();
    ASSERT_EQ(run(std::string("xdotool ") + keys), 0);
    // The action opens an area session: the overlay of the fake's one monitor is shown.
    auto overlay_shown = [&] {
      for (const auto& op : f.fake.shell.ops())
        if (op == "create capture-1" || op == "show capture-1") return true;
      return false;
    };
    main.run_until(overlay_shown);
    EXPECT_TRUE(overlay_shown());
    auto session = f.app.state().capture_session.lock();
    ASSERT_TRUE(session->has_value());
    EXPECT_EQ((*session)->mode, CaptureMode::kArea);
  }
}

TEST_F(AppShortcutsTest, AKeyHeldByAnotherClientIsListedByApplyShortcuts) {
  OtherClient other;
  ASSERT_TRUE(other.grab(XK_Print, XCB_MOD_MASK_CONTROL));
  test::StderrCapture err;
  EXPECT_EQ(apply_shortcuts(), Json(std::vector<std::string>{"Ctrl+PrintScreen"}));
  EXPECT_TRUE(err.contains("[hotkeys] 'Ctrl+PrintScreen' (fullscreen) failed to register: the key combination is "
                           "already grabbed by another X client\n"))
      << err.text();
  other.ungrab(XK_Print, XCB_MOD_MASK_CONTROL);
  EXPECT_EQ(apply_shortcuts(), Json::array());
}

}  // namespace
}  // namespace morvane
