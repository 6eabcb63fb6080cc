/*
 * Tests how the tool windows are opened through a fake shell and screen that record each window
 * operation as a string. The colour picker is placed next to the cursor, sized for that monitor's
 * scale, and rebuilt on every open. Settings, OCR, annotate and background windows are centred,
 * built once per label, and then reused by navigating, reloading or showing them. Failed builds
 * must reach the caller as an error whose message ends with the shell's cause, both directly and
 * through the router's command table.
 */
#include <thread>

#include "app/router.hpp"
#include "base/command_error.hpp"
#include "control/command_table.hpp"
#include "window_fixture.hpp"

namespace morvane {
namespace {

using test::flags;

struct ToolWindowTest : test::WindowTest {};

TEST_F(ToolWindowTest, ColourPickerBesideTheCursorOnItsMonitorFocused) {
  const MonitorDesc hd{1, 0, 0, 1920, 1080, 1.0f, true};
  const MonitorDesc left{2, -1920, 0, 1920, 1080, 1.5f, false};
  // The expected x and y are in logical units, while the position and size strings are the
  // physical values sent to the shell.
  struct Case { const char* what; std::pair<int, int> cursor; std::vector<MonitorDesc> monitors; double bx, by;
                const char* position; const char* size; };
  // The picker is 280x250 logical and sits 18 logical pixels from the cursor. In the first case,
  // 1900+18+280 would pass 1920, so x becomes 1900-280-18=1602 and y is 500+18. In the second,
  // 1000+18+250 passes 1080, so y is clamped to 1080-250=830. At scale 1.5 the size becomes
  // 420x375 with a 27 pixel gap, so x=-100-420-27=-547 and y=127; dividing by 1.5 gives the
  // logical values. Off every monitor, the window is clamped to the primary's corner:
  // 1920-420=1500 and 1080-375=705.
  const Case cases[] = {
      {"flipped left", {1900, 500}, {hd}, 1602, 518, "1602,518", "280x250"},
      {"pushed up", {100, 1000}, {left, hd}, 118, 830, "118,830", "280x250"},
      {"scaled monitor at a negative origin", {-100, 100}, {hd, left}, -547 / 1.5, 127 / 1.5, "-547,127", "420x375"},
      // Off every monitor: placed on the primary, built with scale 1 (no monitor under the cursor).
      {"cursor off the monitors", {5000, 5000}, {left, {1, 0, 0, 1920, 1080, 1.5f, true}}, 1500, 705, "1500,705", "420x375"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own fixture, so no picker or recorded operation carries over between
    // cases.
    test::AppFixture fresh;
    fresh.fake.screen.monitor_list = c.monitors;
    fresh.fake.screen.cursor = c.cursor;
    open_color_picker_window(fresh.app, "#ff0000");
    const auto w = fresh.fake.shell.window("colorpicker");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->spec.url, "colorpicker.html?hex=%23ff0000");
    EXPECT_EQ(w->spec.title, "Morvane \xE2\x80\x94 Color");
    EXPECT_EQ(flags(w->spec), "undecorated transparent on-top no-taskbar focused visible");
    EXPECT_DOUBLE_EQ(*w->spec.x, c.bx);
    EXPECT_DOUBLE_EQ(*w->spec.y, c.by);
    EXPECT_EQ(w->spec.width, 280);
    EXPECT_EQ(w->spec.height, 250);
    EXPECT_EQ(fresh.fake.shell.ops(),
              (std::vector<std::string>{"create colorpicker", std::string("position colorpicker ") + c.position,
                                        std::string("size colorpicker ") + c.size, "focus colorpicker"}));
  }
}

// Without a cursor or any monitor, the spec falls back to 600,400 and no position or size call is
// made. When only the monitor list fails, the primary is still used for placement.
TEST_F(ToolWindowTest, ColourPickerFallsBackWhenTheScreenCannotTell) {
  struct Case { const char* what; bool no_cursor, fail_monitors; std::vector<MonitorDesc> monitors; bool placed; };
  const Case cases[] = {
      {"no cursor", true, false, {{1, 0, 0, 1920, 1080, 1.0f, true}}, false},
      {"monitor list fails: the primary", false, true, {{1, 0, 0, 1920, 1080, 1.0f, true}}, true},
      {"no monitors at all", false, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::AppFixture fresh;
    fresh.fake.screen.no_cursor = c.no_cursor;
    fresh.fake.screen.fail_monitors = c.fail_monitors;
    fresh.fake.screen.monitor_list = c.monitors;
    fresh.fake.screen.cursor = {1900, 500};
    open_color_picker_window(fresh.app, "rgb(1, 2, 3)");
    const auto w = fresh.fake.shell.window("colorpicker");
    ASSERT_TRUE(w);
    // The hex argument is percent-encoded as a whole, so the brackets, commas and spaces of an
    // rgb() value survive in the query string.
    EXPECT_EQ(w->spec.url, "colorpicker.html?hex=rgb%281%2C%202%2C%203%29");
    if (c.placed) {
      EXPECT_EQ(*w->spec.x, 1602);
      EXPECT_EQ(fresh.fake.shell.ops().size(), 4u);
    } else {
      EXPECT_EQ(*w->spec.x, 600);
      EXPECT_EQ(*w->spec.y, 400);
      EXPECT_EQ(fresh.fake.shell.ops(), (std::vector<std::string>{"create colorpicker", "focus colorpicker"}));
    }
  }
}

// Unlike the other tool windows, a second picker open closes the existing window before creating a
// new one, so it can carry the new colour in its URL.
TEST_F(ToolWindowTest, ColourPickerIsAlwaysBuiltAnew) {
  open_color_picker_window(f.app, "#000000");
  // Cleared here so that index 0 is the second open's first operation.
  shell.clear_ops();
  open_color_picker_window(f.app, "#ffffff");
  EXPECT_EQ(shell.ops().at(0), "close colorpicker");
  EXPECT_EQ(shell.ops().at(1), "create colorpicker");
  EXPECT_EQ(window("colorpicker").spec.url, "colorpicker.html?hex=%23ffffff");

  // A window that cannot be built says so, in the log and to the caller.
  shell.fail_build("colorpicker", "no web view");
  ::testing::internal::CaptureStderr();
  try {
    open_color_picker_window(f.app, "#ffffff");
    ADD_FAILURE() << "a failed build went unreported";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "colour picker window failed: no web view");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[overlay] colour picker window failed: no web view\n");
  // A failed build leaves no picker window behind.
  EXPECT_FALSE(shell.has_window("colorpicker"));
}

// One row per centred tool window, with the expected spec, the operations a second open should
// record, and the prefix of the error message.
struct ToolCase {
  const char* label;
  std::function<void(App&)> open;
  const char* url;
  const char* title;
  double width, height;
  std::optional<double> min_width, min_height;
  std::vector<std::string> reuse_ops;  // what a second open does to the open window
  // Prefix only; the shell's cause is appended to it.
  const char* error;
};

TEST_F(ToolWindowTest, ToolWindowsAreNormalCentredWindowsReusedByLabel) {
  const std::string path = "/home/u/Pictures/Morvane/Screenshot 2024-05-01 at 10.00.00.png";
  const std::string encoded = "%2Fhome%2Fu%2FPictures%2FMorvane%2FScreenshot%202024-05-01%20at%2010.00.00.png";
  // Settings is only shown and focused again, while OCR reloads its page. Annotate and background
  // move to the new path, whose apostrophe is encoded as %27 so it cannot end the single-quoted
  // script string.
  const ToolCase cases[] = {
      {"settings", [](App& a) { open_settings_window(a); }, "settings.html", "Morvane \xE2\x80\x94 Settings", 720, 600,
       600, 480, {"show settings", "focus settings"}, "settings window failed: "},
      {"ocr", [](App& a) { open_ocr_window(a); }, "ocr.html", "Morvane \xE2\x80\x94 Text Recognition", 460, 520,
       std::nullopt, std::nullopt, {"eval ocr window.location.reload()", "show ocr", "focus ocr"}, "ocr window failed: "},
      {"annotate", [&](App& a) { open_annotate_window(a, path); }, "annotate.html?path=", "Morvane \xE2\x80\x94 Annotate",
       1100, 760, 900, 520, {"eval annotate window.location.href = '/annotate.html?path=%2Fb%27.png'", "show annotate", "focus annotate"},
       "annotate window failed: "},
      {"background", [&](App& a) { open_background_window(a, path); }, "background.html?path=",
       "Morvane \xE2\x80\x94 Background", 1000, 700, std::nullopt, std::nullopt,
       {"eval background window.location.href = '/background.html?path=%2Fb%27.png'", "show background", "focus background"},
       "background window failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::AppFixture fresh;
    auto& sh = fresh.fake.shell;
    c.open(fresh.app);
    const auto w = sh.window(c.label);
    ASSERT_TRUE(w);
    const std::string url = c.url;
    // A URL ending in "=" takes the percent-encoded screenshot path.
    EXPECT_EQ(w->spec.url, url.ends_with("=") ? url + encoded : url);
    EXPECT_EQ(w->spec.title, c.title);
    EXPECT_EQ(w->spec.width, c.width);
    EXPECT_EQ(w->spec.height, c.height);
    EXPECT_EQ(w->spec.min_width, c.min_width);
    EXPECT_EQ(w->spec.min_height, c.min_height);
    // Centred windows get no explicit position.
    EXPECT_FALSE(w->spec.x.has_value());
    EXPECT_EQ(flags(w->spec), "decorated opaque shadow resizable focused centred visible");
    // A first open records only the create, with no show or focus call.
    EXPECT_EQ(sh.ops(), std::vector<std::string>{std::string("create ") + c.label});

    // Asked again (for another capture): the same window, navigated or reloaded, then brought forward.
    sh.clear_ops();
    const std::string label = c.label;
    // A different path is used so the reuse operations show a real navigation.
    if (label == "annotate") open_annotate_window(fresh.app, "/b'.png");
    else if (label == "background") open_background_window(fresh.app, "/b'.png");
    else c.open(fresh.app);
    EXPECT_EQ(sh.ops(), c.reuse_ops);

    // A build that fails reports the shell's cause.
    sh.close(c.label);
    sh.fail_build(c.label, "web view failed");
    std::string error;
    try {
      c.open(fresh.app);
    } catch (const CommandError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, std::string(c.error) + "web view failed");
  }
}

// Eight threads open settings at once. Exactly one build and seven reuses, each with one focus,
// show that checking for the window and building it act as one step.
TEST_F(ToolWindowTest, ConcurrentOpensBuildOneWindow) {
  shell.build_delay_ms = 20;  // a slow build widens any gap between the check and the build
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      try {
        open_settings_window(f.app);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(count_op("create settings"), 1);
  EXPECT_EQ(count_op("focus settings"), 7);
}

// The command goes through the router and command table. Success replies with JSON null, and a
// failed build becomes a rejection carrying the error text.
TEST_F(ToolWindowTest, OpenSettingsCommandRepliesNullOrTheError) {
  Router router(f.app, command_table());
  shell.set_invoke_handler([&router](Invocation&& inv) { return router.handle(std::move(inv)); });
  auto first = shell.invoke("open_settings", Json::object());
  ASSERT_TRUE(first->wait());
  EXPECT_EQ(first->json_value(), Json(nullptr));
  EXPECT_TRUE(shell.has_window("settings"));

  shell.close("settings");
  shell.fail_build("settings", "no display");
  auto failed = shell.invoke("open_settings", Json::object());
  ASSERT_TRUE(failed->wait());
  EXPECT_EQ(failed->rejection(), "settings window failed: no display");
}

}  // namespace
}  // namespace morvane
