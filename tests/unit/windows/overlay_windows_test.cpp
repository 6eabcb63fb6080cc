#include <chrono>
#include <thread>

#include "base/command_error.hpp"
#include "capture/session.hpp"
#include "window_fixture.hpp"

namespace morvane {
namespace {

using test::flags;
using Clock = std::chrono::steady_clock;

struct OverlayTest : test::WindowTest {
  // A left monitor at a negative origin with scale 1.5, and the primary to its right.
  const std::vector<MonitorRect> two = {{7, -1920, 0, 1920, 1080, 1.5f, false}, {3, 0, 0, 2560, 1440, 1.0f, true}};

  std::string show_error(const std::vector<MonitorRect>& monitors) {
    try {
      show_capture_overlays(f.app, monitors);
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }
};

TEST_F(OverlayTest, OnePerMonitorBuiltLogicalThenPlacedPhysicalOnlyThePrimaryFocused) {
  show_capture_overlays(f.app, two);

  ASSERT_FALSE(shell.events().empty());
  EXPECT_EQ(shell.events().front().event, "capture-reset");
  EXPECT_TRUE(shell.events().front().payload.is_null());

  const auto left = window("capture-7");
  EXPECT_EQ(left.spec.url, "capture.html?monitor=7");
  EXPECT_EQ(left.spec.title, "Morvane Capture");
  EXPECT_EQ(*left.spec.x, -1280);
  EXPECT_EQ(*left.spec.y, 0);
  EXPECT_EQ(left.spec.width, 1280);
  EXPECT_EQ(left.spec.height, 720);
  // Built hidden and shown once placed (and given its backdrop, when there is a session).
  EXPECT_EQ(flags(left.spec), "undecorated transparent on-top no-taskbar hidden unmanaged");
  // Transparent over its own backdrop only, which the display shows under the page's dimming.
  EXPECT_TRUE(left.spec.backdrop);
  EXPECT_DOUBLE_EQ(left.spec.backdrop_dimming, 0.25);
  EXPECT_EQ(ops_of("capture-7"), (std::vector<std::string>{"create capture-7", "position capture-7 -1920,0",
                                                          "size capture-7 1920x1080", "show capture-7"}));
  EXPECT_TRUE(left.visible);

  const auto primary = window("capture-3");
  EXPECT_EQ(flags(primary.spec), "undecorated transparent on-top no-taskbar focused hidden unmanaged");
  EXPECT_EQ(ops_of("capture-3"), (std::vector<std::string>{"create capture-3", "position capture-3 0,0",
                                                          "size capture-3 2560x1440", "show capture-3",
                                                          "focus capture-3"}));
}

TEST_F(OverlayTest, TheNextSessionReusesTheHiddenWindowsMovingThemFirst) {
  show_capture_overlays(f.app, two);
  hide_capture_overlays(f.app);
  EXPECT_FALSE(window("capture-3").visible);
  shell.clear_ops();

  // The layout changed: the left monitor moved.
  const std::vector<MonitorRect> moved = {{7, -1280, -100, 1280, 1024, 1.0f, false}, two[1]};
  show_capture_overlays(f.app, moved);
  EXPECT_EQ(count_op("create capture-7") + count_op("create capture-3"), 0);
  EXPECT_EQ(ops_of("capture-7"), (std::vector<std::string>{"position capture-7 -1280,-100",
                                                          "size capture-7 1280x1024", "show capture-7"}));
  EXPECT_EQ(ops_of("capture-3"), (std::vector<std::string>{"position capture-3 0,0", "size capture-3 2560x1440",
                                                          "show capture-3", "focus capture-3"}));
  EXPECT_TRUE(window("capture-7").visible);
}

TEST_F(OverlayTest, AnOverlayThatDoesNotComeBackVisibleIsReplaced) {
  show_capture_overlays(f.app, two);
  hide_capture_overlays(f.app);
  shell.refuse_show("capture-7");
  shell.clear_ops();
  show_capture_overlays(f.app, two);
  EXPECT_EQ(ops_of("capture-7"),
            (std::vector<std::string>{"position capture-7 -1920,0", "size capture-7 1920x1080", "show capture-7",
                                      "close capture-7", "create capture-7", "position capture-7 -1920,0",
                                      "size capture-7 1920x1080", "show capture-7"}));
  // Built for the session that shows it at once: not drawn ahead off the screen first.
  EXPECT_EQ(flags(window("capture-7").spec), "undecorated transparent on-top no-taskbar hidden unmanaged");
}

TEST_F(OverlayTest, PreloadedOverlaysGetTheSessionPixelsUnderThemBeforeTheMapAndForTheirPagesBeforeTheReset) {
  screen.monitor_list = {{5, 0, 0, 4, 2, 1.0f, true}, {6, 4, 0, 2, 2, 1.0f, false}};
  const auto grab = [this] { return capture_all_monitors(f.app); };
  preload_capture_overlays(f.app, grab);
  EXPECT_EQ(flags(window("capture-5").spec), "undecorated transparent on-top no-taskbar focused hidden unmanaged drawn-ahead");
  EXPECT_EQ(window("capture-6").spec.url, "capture.html?monitor=6");
  EXPECT_FALSE(window("capture-6").visible);
  // Each overlay's surfaces are prepared at its monitor's size; then one grab at start fills its backdrop
  // (released at once: kept as the spare) and its memfd, without a session and without showing anything.
  EXPECT_EQ(ops_of("capture-5"), (std::vector<std::string>{"create capture-5", "prepare capture-5 4x2",
                                                          "backdrop capture-5 4x2", "backdrop capture-5 none",
                                                          "share capture-5 monitor 5 4x2"}));
  EXPECT_EQ(ops_of("capture-6"), (std::vector<std::string>{"create capture-6", "prepare capture-6 2x2",
                                                          "backdrop capture-6 2x2", "backdrop capture-6 none",
                                                          "share capture-6 monitor 6 2x2"}));
  EXPECT_FALSE(f.app.state().capture_session.lock()->has_value());
  EXPECT_TRUE(shell.events().empty());
  preload_capture_overlays(f.app, grab);  // existing overlays are left alone
  EXPECT_EQ(count_op("create capture-5"), 1);
  shell.clear_ops();
  shell.clear_events();

  begin_capture_session(f.app, CaptureMode::kArea);
  EXPECT_EQ(count_op("create capture-5") + count_op("create capture-6"), 0);
  EXPECT_EQ(ops_of("capture-5"), (std::vector<std::string>{"backdrop capture-5 4x2", "position capture-5 0,0",
                                                          "size capture-5 4x2", "show capture-5", "focus capture-5",
                                                          "share capture-5 monitor 5 4x2"}));
  EXPECT_EQ(ops_of("capture-6"), (std::vector<std::string>{"backdrop capture-6 2x2", "position capture-6 4,0",
                                                          "size capture-6 2x2", "show capture-6",
                                                          "share capture-6 monitor 6 2x2"}));
  // Every backdrop is set before the first show (the pixels under each page from the map on), and every
  // hand-over to the pages is done when they hear "capture-reset", after the last operation.
  const auto ops = shell.ops();
  const auto events = shell.events();
  const auto reset = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.event == "capture-reset"; });
  ASSERT_NE(reset, events.end());
  const auto first_show = std::find_if(ops.begin(), ops.end(), [](const auto& op) { return op.starts_with("show "); });
  const auto last_backdrop = std::find_if(ops.rbegin(), ops.rend(), [](const auto& op) { return op.starts_with("backdrop "); });
  EXPECT_EQ(reset->after_ops, ops.size());
  EXPECT_LT(ops.rend() - last_backdrop - 1, first_show - ops.begin());
  {
    auto slot = f.app.state().capture_session.lock();
    ASSERT_TRUE(slot->has_value());
    // The session's own pixels, not a copy.
    EXPECT_EQ(window("capture-5").backdrop, (*slot)->monitors[0].rgba);
    EXPECT_EQ(window("capture-6").shared_screen, (*slot)->monitors[1].rgba);
  }
  hide_capture_overlays(f.app);
  EXPECT_EQ(window("capture-5").backdrop, nullptr);
}

TEST_F(OverlayTest, ANewOverlayGetsThePixelsUnderItsPageAtOnceAndHandedToThePageAfterTheBuild) {
  screen.monitor_list = {{5, 0, 0, 4, 2, 1.0f, true}};
  begin_capture_session(f.app, CaptureMode::kArea);
  EXPECT_EQ(ops_of("capture-5"), (std::vector<std::string>{"create capture-5", "backdrop capture-5 4x2",
                                                          "position capture-5 0,0", "size capture-5 4x2",
                                                          "show capture-5", "focus capture-5",
                                                          "share capture-5 monitor 5 4x2"}));
}

TEST_F(OverlayTest, TheOverlayOfAMonitorThatIsGoneIsClosed) {
  show_capture_overlays(f.app, two);
  hide_capture_overlays(f.app);
  show_capture_overlays(f.app, {two[1]});
  EXPECT_FALSE(shell.has_window("capture-7"));
  EXPECT_TRUE(window("capture-3").visible);
}

TEST_F(OverlayTest, FailuresAreLoggedAndReportedOnlyWhenNoOverlayIsUp) {
  struct Case { const char* what; std::vector<std::string> failing; std::string error; std::vector<std::string> logs; };
  const Case cases[] = {
      {"one of one", {"capture-3"}, "overlay build failed: no visual", {"[overlay] monitor 3 failed: overlay build failed: no visual"}},
      {"one of two: the session goes on", {"capture-7"}, "", {"[overlay] monitor 7 failed: overlay build failed: no visual"}},
      {"two of two: the first error", {"capture-7", "capture-3"}, "overlay build failed: no visual",
       {"[overlay] monitor 7 failed: overlay build failed: no visual", "[overlay] monitor 3 failed: overlay build failed: no visual"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::AppFixture fresh;
    for (const auto& label : c.failing) fresh.fake.shell.fail_build(label, "no visual");
    const std::vector<MonitorRect> monitors =
        c.failing.size() == 1 && c.failing[0] == "capture-3" ? std::vector<MonitorRect>{two[1]} : two;
    ::testing::internal::CaptureStderr();
    std::string error;
    try {
      show_capture_overlays(fresh.app, monitors);
    } catch (const CommandError& e) {
      error = e.what();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, c.error);
    std::string expected_log;
    for (const auto& line : c.logs) expected_log += line + "\n";
    EXPECT_EQ(log, expected_log);
  }
}

// The desktop's scale changed (the fake windows say which scale their pages were built for): an overlay
// or card waiting hidden for the old one is made again, drawn ahead; one built for the new scale is kept.
TEST_F(OverlayTest, AfterAScaleChangeWhatWaitsHiddenForTheOldScaleIsMadeAgain) {
  screen.monitor_list = {{3, 0, 0, 2560, 1440, 1.0f, true}};
  show_capture_overlays(f.app, screen.monitor_list);
  hide_capture_overlays(f.app);
  preload_qao_window(f.app);
  note_page_standby(f.app, "qao");
  shell.set_window_scale("capture-3", 1.0);
  shell.set_window_scale("qao", 1.0);
  shell.clear_ops();

  refresh_capture_overlays(f.app);  // the same scale: only placed
  EXPECT_EQ(count_op("close capture-3") + count_op("close qao"), 0);

  screen.monitor_list[0].scale_factor = 2.0f;
  refresh_capture_overlays(f.app);
  EXPECT_EQ(count_op("close capture-3"), 1);
  EXPECT_EQ(count_op("create capture-3"), 1);
  const auto overlay = window("capture-3");
  EXPECT_EQ(overlay.spec.width, 1280);
  EXPECT_EQ(flags(overlay.spec), "undecorated transparent on-top no-taskbar focused hidden unmanaged drawn-ahead");
  EXPECT_EQ(count_op("close qao"), 1);
  EXPECT_EQ(count_op("create qao"), 1);
  EXPECT_EQ(window("qao").spec.url, "qao.html?standby=1");

  // A session that comes before any refresh builds the stale overlay anew at its show.
  shell.set_window_scale("capture-3", 2.0);
  screen.monitor_list[0].scale_factor = 1.5f;
  shell.clear_ops();
  show_capture_overlays(f.app, screen.monitor_list);
  EXPECT_EQ(ops_of("capture-3"), (std::vector<std::string>{"close capture-3", "create capture-3",
                                                          "position capture-3 0,0", "size capture-3 2560x1440",
                                                          "show capture-3", "focus capture-3"}));
}

// A card shown in a window of its own (the one made ahead had not said it listens) goes when the next
// capture starts; that capture makes a card ahead again, once, so the cards after it are not pages loaded
// after their captures.
TEST_F(OverlayTest, AfterACardOfItsOwnTheNextCaptureMakesOneAheadAgain) {
  screen.monitor_list = {{3, 0, 0, 1920, 1080, 1.0f, true}};
  preload_qao_window(f.app);  // never reports standby
  show_qao_window(f.app);
  EXPECT_EQ(window("qao").spec.url, "qao.html");
  remake_stale_standby_windows(f.app, screen.monitor_list);  // the card of its own still there: nothing made
  EXPECT_EQ(window("qao").spec.url, "qao.html");

  shell.close("qao");
  shell.clear_ops();
  remake_stale_standby_windows(f.app, screen.monitor_list);
  EXPECT_EQ(count_op("create qao"), 1);
  EXPECT_EQ(window("qao").spec.url, "qao.html?standby=1");
  shell.close("qao");
  remake_stale_standby_windows(f.app, screen.monitor_list);  // a card closed with none of its own shown since: left alone
  EXPECT_EQ(count_op("create qao"), 1);
}

TEST_F(OverlayTest, HideKeepsTheWindowsAndWaitsForTheDisplay) {
  show_capture_overlays(f.app, two);
  shell.create_window({.label = "qao", .url = "qao.html"});
  shell.clear_ops();
  hide_capture_overlays(f.app);
  const auto ops = shell.ops();
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops.back(), "sync");
  // Each drawn off the screen once more in standby, so that its web view holds that frame at the next show.
  EXPECT_EQ(count_op("hide to standby capture-3") + count_op("hide to standby capture-7"), 2);
  // The frozen screens under the pages go with the session.
  EXPECT_EQ(count_op("backdrop capture-3 none") + count_op("backdrop capture-7 none"), 2);
  EXPECT_TRUE(shell.has_window("capture-3"));
  EXPECT_TRUE(window("qao").visible);

  const auto start = Clock::now();
  wait_until_settled(hide_capture_overlays_for_recording(f.app));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(OverlayTest, FlashIsClickThroughShowsOnceAndIsClosedByItsTimer) {
  show_capture_flash(f.app, -1920, 0, 1920, 1080, 1.5f);
  const auto flash = window("flash");
  EXPECT_EQ(flash.spec.url, "capture.html?flash=1");
  EXPECT_EQ(flash.spec.title, "Morvane");
  EXPECT_EQ(*flash.spec.x, -1280);
  EXPECT_EQ(flash.spec.width, 1280);
  EXPECT_EQ(flags(flash.spec), "undecorated transparent on-top no-taskbar visible unmanaged");
  EXPECT_EQ(ops_of("flash"), (std::vector<std::string>{"create flash", "position flash -1920,0",
                                                      "size flash 1920x1080", "click-through flash"}));

  show_capture_flash(f.app, 0, 0, 1920, 1080, 1.0f);  // a second capture while it shows
  EXPECT_EQ(count_op("create flash"), 1);

  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (shell.has_window("flash") && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(shell.has_window("flash"));
  shell.post_and_wait([] {});  // the timer thread has left the shell before the fixture goes
}

TEST_F(OverlayTest, AFlashOrQuickAccessCardThatCannotBeBuiltIsLogged) {
  shell.fail_build("flash", "no visual");
  shell.fail_build("qao", "no visual");
  ::testing::internal::CaptureStderr();
  show_capture_flash(f.app, 0, 0, 1920, 1080, 1.0f);
  show_qao_window(f.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[overlay] flash window failed: no visual\n[overlay] quick-access window failed: no visual\n");
  EXPECT_EQ(ops_of("flash"), std::vector<std::string>{"create-failed flash"});
  EXPECT_EQ(ops_of("qao"), std::vector<std::string>{"create-failed qao"});
}

struct QaoTest : test::WindowTest {};

TEST_F(QaoTest, CornerOfThePrimaryMonitorBuiltAtTheLogicalPosition) {
  struct Case { const char* settings; MonitorDesc primary; double bx, by; const char* position; const char* size; };
  const Case cases[] = {
      {R"({"qaoPosition":"top-left"})", {1, 0, 0, 2560, 1440, 2.0f, true}, 12, 12, "24,24", "640x592"},
      {R"({})", {1, 0, 0, 1920, 1080, 1.0f, true}, 1588, 772, "1588,772", "320x296"},
      {R"({"qaoPosition":"top-middle"})", {1, 0, 0, 1920, 1080, 1.0f, true}, 1588, 12, "1588,12", "320x296"},
      {R"({"qaoPosition":"bottom-left"})", {1, -1920, -300, 1920, 1080, 1.5f, true}, -1268, 212, "-1902,318", "480x444"},
      {R"({"qaoPosition":7})", {1, 0, 0, 1920, 1080, 0.0f, true}, 1588, 772, "1588,772", "320x296"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    test::AppFixture fresh;
    fresh.write_settings(c.settings);
    fresh.fake.screen.monitor_list = {{9, 5000, 0, 800, 600, 1.0f, false}, c.primary};
    show_qao_window(fresh.app);
    const auto w = fresh.fake.shell.window("qao");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->spec.url, "qao.html");
    EXPECT_EQ(w->spec.title, "Morvane QAO");
    EXPECT_EQ(flags(w->spec), "undecorated transparent on-top no-taskbar visible");
    EXPECT_DOUBLE_EQ(*w->spec.x, c.bx);
    EXPECT_DOUBLE_EQ(*w->spec.y, c.by);
    EXPECT_EQ(w->spec.width, 320);
    EXPECT_EQ(w->spec.height, 296);
    EXPECT_EQ(fresh.fake.shell.ops(), (std::vector<std::string>{"create qao", std::string("position qao ") + c.position,
                                                                std::string("size qao ") + c.size}));
  }
}

TEST_F(QaoTest, WithoutAPrimaryMonitorItOpensAt800By500Logical) {
  screen.monitor_list.clear();
  show_qao_window(f.app);
  const auto w = window("qao");
  EXPECT_EQ(*w.spec.x, 800);
  EXPECT_EQ(*w.spec.y, 500);
  EXPECT_EQ(w.spec.width, 320);
  EXPECT_EQ(w.spec.height, 296);
  EXPECT_EQ(shell.ops(), std::vector<std::string>{"create qao"});
}

TEST_F(QaoTest, OneOnTheScreenIsOnlyShownAgainOneInStandbyIsPlacedAsANewOne) {
  show_qao_window(f.app);
  shell.clear_ops();
  screen.monitor_list = {{1, 0, 0, 800, 600, 1.0f, true}};
  show_qao_window(f.app);
  EXPECT_EQ(shell.ops(), std::vector<std::string>{"show qao"});

  shell.hide("qao");
  note_page_standby(f.app, "qao");  // its page listens in standby
  shell.clear_ops();
  show_qao_window(f.app);
  EXPECT_EQ(shell.ops(), (std::vector<std::string>{"position qao 468,292", "size qao 320x296", "show qao"}));
}

TEST_F(QaoTest, CloseWaitsForTheWindowThen150Ms) {
  close_qao_window(f.app);
  EXPECT_TRUE(shell.ops().empty());

  show_qao_window(f.app);
  shell.clear_ops();
  const auto start = Clock::now();
  close_qao_window(f.app);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  // A window of its own cannot wait in standby: it is closed.
  EXPECT_FALSE(shell.has_window("qao"));
  EXPECT_EQ(shell.ops(), (std::vector<std::string>{"hide to standby qao", "close qao", "sync"}));
}

TEST_F(QaoTest, TheCardMadeAheadWaitsInStandbyAndIsKeptAcrossCaptures) {
  screen.monitor_list = {{1, 0, 0, 1920, 1080, 1.0f, true}};
  preload_qao_window(f.app);
  const auto w = window("qao");
  EXPECT_EQ(w.spec.url, "qao.html?standby=1");
  EXPECT_EQ(flags(w.spec), "undecorated transparent on-top no-taskbar hidden drawn-ahead");
  EXPECT_TRUE(w.spec.page_shape);
  preload_qao_window(f.app);  // one that exists is left alone
  EXPECT_EQ(count_op("create qao"), 1);

  // Hidden in standby it is no window on the screen: closing it neither waits nor touches it.
  shell.clear_ops();
  const auto start = Clock::now();
  close_qao_window(f.app);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_TRUE(shell.ops().empty());

  // Its page says it listens; until then a capture would get a window of its own (below).
  note_page_standby(f.app, "qao");
  for (int capture = 0; capture < 2; ++capture) {
    show_qao_window(f.app);
    EXPECT_TRUE(window("qao").visible);
    shell.clear_ops();
    close_qao_window(f.app);
    EXPECT_EQ(shell.ops(), (std::vector<std::string>{"hide to standby qao", "sync"}));
    EXPECT_FALSE(window("qao").visible);
  }
  EXPECT_EQ(count_op("create qao"), 0);
}

TEST_F(QaoTest, ACardMadeAheadWhosePageHasNotSaidItListensIsReplaced) {
  preload_qao_window(f.app);
  shell.clear_ops();
  show_qao_window(f.app);
  EXPECT_EQ(count_op("close qao"), 1);
  EXPECT_EQ(window("qao").spec.url, "qao.html");
  EXPECT_TRUE(window("qao").visible);
}

}  // namespace
}  // namespace morvane
