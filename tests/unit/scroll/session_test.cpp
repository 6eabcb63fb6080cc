// The scrolling-capture session on the fake platform: a scripted grabber and clock drive the worker through
// its thread body; the commands run through the router with the real worker thread.
#include "scroll/session.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/accelerator.hpp"
#include "app/windows/window_factory.hpp"
#include "base/base64.hpp"
#include "base/command_error.hpp"
#include "base/png.hpp"
#include "control/hotkeys.hpp"
#include "proc_status.hpp"
#include "scroll/preview.hpp"
#include "scripted_clock.hpp"
#include "stderr_capture.hpp"
#include "synthetic_page.hpp"
#include "unit/capture/capture_fixture.hpp"

namespace morvane {
namespace {

using test::PageSpec;
using test::SyntheticPage;
using std::chrono::milliseconds;

// One scripted grab: the page scrolled by `offset`, or a failed grab; repeated `times`, each taking
// `grab_ms` of the clock.
struct Step {
  std::optional<std::uint32_t> offset;
  int times = 1;
  int grab_ms = 1;
  const RgbaImage* shown = nullptr;  // what the screen shows instead of the page
};
Step at(std::uint32_t offset, int times = 1) { return {offset, times, 1}; }
Step failing(int times) { return {std::nullopt, times, 0}; }

// Plays the steps, then calls `at_end` once (the user's Done or Escape) and repeats the last step.
class ScriptedGrabber : public ScreenGrabber {
 public:
  ScriptedGrabber(const SyntheticPage& page, fake::ScriptedClock& clock, std::vector<Step> steps, std::function<void()> at_end,
                  std::vector<DeviceRect>& grabs)
      : page_(page), clock_(clock), steps_(std::move(steps)), at_end_(std::move(at_end)), grabs_(grabs) {}

  void grab(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, RgbaImage& out) override {
    grabs_.push_back({x, y, width, height});
    if (step_ < steps_.size() && done_in_step_ == steps_[step_].times) {
      ++step_;
      done_in_step_ = 0;
    }
    if (step_ == steps_.size()) {
      step_ = steps_.size() - 1;
      done_in_step_ = 0;
      if (at_end_) std::exchange(at_end_, nullptr)();
    }
    const Step& s = steps_[step_];
    ++done_in_step_;
    clock_.advance(milliseconds(s.grab_ms));
    if (s.shown) {
      out = *s.shown;
      return;
    }
    if (!s.offset) throw std::runtime_error("display gone");
    out = page_.frame_at(*s.offset);
  }


 private:
  const SyntheticPage& page_;
  fake::ScriptedClock& clock_;
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  int done_in_step_ = 0;
  std::function<void()> at_end_;
  std::vector<DeviceRect>& grabs_;
};

// The page's frames are 96 x 600 (40 header, 530 scrolling, 30 footer rows) on a monitor right of another.
constexpr DeviceRect kRegion{10, 20, 96, 600};

struct ScrollSessionTest : test::CaptureFixture {
  ScrollSessionTest() { set_monitors({{1, 0, 0, 1920, 1080, 1.0f, true}, {2, 1920, 0, 800, 700, 1.0f, false}}); }

  // Runs the thread body to its end with the session in the slot, as start_scroll_session leaves it.
  void run(const SyntheticPage& page, std::vector<Step> steps, bool save, DeviceRect rect = kRegion,
           ScrollStartScreens screens = {}) {
    ScrollSessionArgs args{2, rect, ScrollSession{}, std::move(screens)};
    *app.state().scroll_session.lock() = args.flags;
    // The border and controls, open as complete_scroll_capture leaves them for the worker to close.
    (void)open_scroll_capture_windows(app, MonitorArea{1920, 0, 800, 700, 1.0f}, rect);
    if (!fake.shell.has_frame("scroll-border") || !fake.shell.has_window("scroll-controls"))
      throw std::runtime_error("the scroll capture windows did not open");
    auto at_end = [flags = args.flags, save] { flags.request_stop(save); };
    ScrollWorkerSources sources{[&, steps = std::move(steps)]() mutable -> std::unique_ptr<ScreenGrabber> {
                                  return std::make_unique<ScriptedGrabber>(page, clock, std::move(steps), at_end, grabs);
                                },
                                &clock};
    scroll_capture_thread(app, args, sources);
  }

  // Event names without the previews, which come at their own rate.
  std::vector<std::string> events_but_previews() {
    std::vector<std::string> out;
    for (const auto& e : fake.shell.event_names())
      if (e != "scroll-preview") out.push_back(e);
    return out;
  }
  std::vector<Json> payloads(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : fake.shell.events())
      if (e.event == name) out.push_back(e.payload);
    return out;
  }
  RgbaImage saved_image() {
    const auto files = capture_files();
    if (files.size() != 1) throw std::runtime_error(std::to_string(files.size()) + " capture files");
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return decode_png(bytes);
  }
  void expect_wound_down() {
    EXPECT_FALSE(scroll_session_active(app));
    EXPECT_TRUE(fake.hotkeys.registered().empty());
    EXPECT_FALSE(fake.shell.has_frame("scroll-border") || fake.shell.has_window("scroll-controls"));
  }

  fake::ScriptedClock clock;
  std::vector<DeviceRect> grabs;
};

std::vector<Step> scroll_by(std::uint32_t from, std::uint32_t to, std::uint32_t step) {
  std::vector<Step> steps;
  for (std::uint32_t o = from; o <= to; o += step) steps.push_back(at(o));
  return steps;
}

void expect_rows(const RgbaImage& got, const SyntheticPage::Layout& want) {
  ASSERT_EQ(got.height, want.height());
  ASSERT_EQ(got.pixels.size(), want.bytes().size());
  const std::size_t row = std::size_t{got.width} * 4;
  for (std::uint32_t y = 0; y < got.height; ++y)
    if (!std::equal(got.pixels.begin() + y * row, got.pixels.begin() + (y + 1) * row, want.bytes().begin() + y * row)) {
      ADD_FAILURE() << "row " << y << " differs";
      return;
    }
}

TEST_F(ScrollSessionTest, ScrollingDownSavesTheStitchedPageAndReportsInOrder) {
  const SyntheticPage page{PageSpec{}};
  run(page, scroll_by(0, 1200, 100), true);

  // Header, the document up to the last frame's bottom content row, the footer: byte for byte.
  expect_rows(saved_image(), page.layout().header().document(0, 1200 + 530).footer());
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].capture_type, "scroll");
  EXPECT_EQ(rows()[0].height, 40u + 1730 + 30);

  std::vector<std::string> want{"scroll-progress"};  // the first frame
  for (int i = 0; i < 12; ++i) want.push_back("scroll-progress");
  want.insert(want.end(), {"capture-complete", "history-changed"});
  EXPECT_EQ(events_but_previews(), want);
  const auto progress = payloads("scroll-progress");
  EXPECT_EQ(progress.front(), (Json{{"height", 600}}));
  EXPECT_EQ(progress.back(), (Json{{"height", 570 + 1200}}));

  // Every grab is the region on monitor 2, in virtual-desktop pixels; the hotkeys lived as long as the capture.
  ASSERT_EQ(grabs.size(), 1u + 13 + 1);  // first frame, 12 scrolled and one still pass, the frame at Done
  for (const DeviceRect& g : grabs) EXPECT_EQ(std::make_tuple(g.x, g.y, g.width, g.height), std::make_tuple(1930, 20, 96u, 600u));
  EXPECT_EQ(fake.hotkeys.ops(), (std::vector<std::string>{"register Enter", "register Escape", "unregister Enter",
                                                          "unregister Escape"}));
  expect_wound_down();
}

// The address space the process has mapped.
std::size_t mapped_bytes() { return test::proc_status_bytes("VmSize"); }

// A system that refuses to promise memory ahead still lets a 4K-wide capture run: the image asks for memory
// as it grows, not for the tallest capture up front (480 MB here). Under this address-space limit even the
// image's reservation of address space is refused, and it grows by remapping.
TEST_F(ScrollSessionTest, AWideCaptureAsksForMemoryOnlyAsItGrows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map address space of their own";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PageSpec spec;
  spec.width = 3840;
  spec.document_rows = 2600;
  const SyntheticPage page{spec};
  const auto capture_under_limit = [&] {
    const rlimit limit{mapped_bytes() + (std::size_t{320} << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    run(page, scroll_by(0, 2000, 100), true, DeviceRect{0, 0, 3840, 600});
    std::_Exit(rows().size() == 1 && rows()[0].height == 40u + 2530 + 30 ? 0 : 1);
  };
  EXPECT_EXIT(capture_under_limit(), testing::ExitedWithCode(0), "");
}

TEST_F(ScrollSessionTest, EscapeDiscardsEverythingQuietly) {
  const SyntheticPage page{PageSpec{}};
  run(page, scroll_by(0, 800, 100), false);
  EXPECT_TRUE(capture_files().empty());
  EXPECT_TRUE(rows().empty());
  for (const auto& e : fake.shell.event_names()) EXPECT_TRUE(e == "scroll-progress" || e == "scroll-preview") << e;
  expect_wound_down();
}

// The screen goes on showing the selection overlay for a while after it went (the windows under it not yet
// drawn again): the first frame is the first grab that shows something else, the page as it was frozen or
// already scrolled on, and the capture is the page from there, the overlay nowhere in it.
TEST_F(ScrollSessionTest, TheFirstFrameWaitsForTheOverlayToLeaveTheScreen) {
  const SyntheticPage page{PageSpec{}};
  RgbaImage overlay = page.frame_at(0);
  for (std::uint8_t& b : overlay.pixels) b = static_cast<std::uint8_t>(b * 55 / 100);  // dimmed
  struct Case {
    const char* name;
    std::uint32_t first_offset;  // of the page after the overlay
  };
  for (const Case c : {Case{"the page as frozen", 0}, Case{"the page already scrolled on", 60}}) {
    SCOPED_TRACE(c.name);
    fake.shell.clear_events();
    for (const auto& file : capture_files()) std::filesystem::remove(file);
    grabs.clear();
    std::vector<Step> steps{{std::nullopt, 5, 12, &overlay}};
    for (std::uint32_t o = c.first_offset; o <= c.first_offset + 600; o += 100) steps.push_back(at(o));
    run(page, std::move(steps), true, kRegion,
        {std::make_shared<const RgbaImage>(page.frame_at(0)), std::make_shared<const RgbaImage>(overlay)});
    EXPECT_TRUE(payloads("scroll-tracking-lost").empty());
    ASSERT_FALSE(payloads("scroll-progress").empty());
    EXPECT_EQ(payloads("scroll-progress").front()["height"], 600);
    expect_rows(saved_image(), page.layout().header().document(c.first_offset, c.first_offset + 600 + 530).footer());
  }
}

// Four frames that do not line up with the reference lose the track: one gap.
std::vector<Step> with_gap(std::vector<Step> steps, std::uint32_t jump_to, std::uint32_t then_to) {
  for (std::uint32_t o = jump_to; o <= then_to; o += 100) steps.push_back(at(o));
  return steps;
}

struct NoticeCase {
  const char* name;
  std::uint32_t document_rows;
  bool gap;
  std::uint32_t last_offset;
  const char* notice;  // null: none
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class ScrollNoticeTest : public ScrollSessionTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(ScrollNoticeTest, AtMostOneNoticeSaysHowTheCaptureEnded) {
  const NoticeCase c = GetParam();
  const SyntheticPage page{PageSpec{.document_rows = c.document_rows}};
  // 400 rows a pass: a page of 40,000 rows passes the height limit after 74 passes.
  std::vector<Step> steps = scroll_by(0, 1200, 400);
  if (c.gap) steps = with_gap(std::move(steps), 5000, 5400);
  for (std::uint32_t o = (c.gap ? 5800 : 1600); o <= c.last_offset; o += 400) steps.push_back(at(o));
  run(page, std::move(steps), true);

  const auto notices = payloads("scroll-notice");
  if (c.notice) {
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (Json{{"message", c.notice}}));
    // The notice comes just before the saved capture is announced.
    const auto names = events_but_previews();
    const auto at_notice = std::find(names.begin(), names.end(), "scroll-notice");
    ASSERT_NE(at_notice, names.end());
    EXPECT_EQ(*std::next(at_notice), "capture-complete");
  } else {
    EXPECT_TRUE(notices.empty());
  }
  EXPECT_EQ(payloads("scroll-tracking-lost").size(), c.gap ? 1u : 0u);
  const RgbaImage image = saved_image();
  if (c.document_rows > 30000) {
    EXPECT_GT(image.height, kScrollMaxHeightRows);
    EXPECT_LE(image.height, kScrollMaxHeightRows + 400 + 30);  // the last push's growth and the footer
    EXPECT_GT(image.height, payloads("scroll-progress").back()["height"].get<std::uint32_t>());  // + footer
  }
  expect_wound_down();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ScrollNoticeTest,
    ::testing::Values(NoticeCase{"DoneWithoutGap", 4000, false, 2800, nullptr},
                      NoticeCase{"DoneAfterGap", 8000, true, 6600, kNoticeSkipped},
                      NoticeCase{"HeightLimitAfterGap", 40000, true, 39000, kNoticeMaxHeight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollSessionTest, HeightLimitStopsTheCaptureWithoutTheUser) {
  const SyntheticPage page{PageSpec{.document_rows = 40000}};
  run(page, scroll_by(0, 39000, 400), true);
  const std::size_t pushes_to_limit = 1 + 74;  // first frame + passes until 570 + 400 n > 29,999
  EXPECT_EQ(grabs.size(), pushes_to_limit);   // no frame at the end: nobody pressed Done
  EXPECT_EQ(saved_image().height, 570u + 74 * 400 + 30);
}

struct FailureCase {
  const char* name;
  std::vector<Step> steps;
  const char* error;   // the scroll-error text, null when saved
  const char* notice;  // null: none
  std::uint32_t saved_height;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ScrollFailureTest : public ScrollSessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScrollFailureTest, FailedGrabsAreBridgedForUnderTwoSeconds) {
  const FailureCase& c = GetParam();
  const SyntheticPage page{PageSpec{}};
  test::StderrCapture err;
  run(page, c.steps, true);
  if (c.error) {
    EXPECT_TRUE(capture_files().empty());
    EXPECT_EQ(payloads("scroll-error"), (std::vector<Json>{Json{{"message", c.error}}}));
    EXPECT_EQ(err.text(), std::string("[scroll] capture failed: ") + c.error + "\n");
    EXPECT_EQ(fake.shell.event_names().back(), "scroll-error");
  } else {
    EXPECT_TRUE(payloads("scroll-error").empty());
    EXPECT_EQ(saved_image().height, c.saved_height);
  }
  const auto notices = payloads("scroll-notice");
  EXPECT_EQ(notices.size(), c.notice ? 1u : 0u);
  if (c.notice && !notices.empty()) {
    EXPECT_EQ(notices[0]["message"], c.notice);
  }
  expect_wound_down();
}

// Failed grabs are 50 ms apart: 30 of them span 1,450 ms, the 41st is 2,000 ms after the first.
INSTANTIATE_TEST_SUITE_P(
    Runs, ScrollFailureTest,
    ::testing::Values(
        FailureCase{"ShortRunAfterAppendIsBridged", {at(0), at(100), failing(30), at(200), at(300)}, nullptr, nullptr,
                    570 + 300 + 30},
        FailureCase{"ShortRunBeforeAppendIsBridged", {at(0), failing(30), at(100)}, nullptr, nullptr, 570 + 100 + 30},
        FailureCase{"LongRunBeforeAppendFails", {at(0), failing(41)}, "capture_region failed: display gone", nullptr, 0},
        FailureCase{"LongRunAfterAppendSaves", {at(0), at(100), failing(41)}, nullptr, kNoticeInterrupted,
                    570 + 100 + 30},
        FailureCase{"FirstFrameFails", {failing(1)}, "capture_region failed: display gone", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollSessionTest, IdleIsSentOncePerPauseAfterSomethingWasAppended) {
  const SyntheticPage page{PageSpec{}};
  // A pass takes 50 ms: 60 still passes are a 3 s pause; 40 are 2 s, too short.
  run(page, {at(0, 60), at(100), at(100, 60), at(200), at(200, 40), at(300), at(300, 60)}, true);
  EXPECT_EQ(events_but_previews(),
            (std::vector<std::string>{"scroll-progress", "scroll-progress", "scroll-idle", "scroll-progress",
                                      "scroll-progress", "scroll-idle", "capture-complete", "history-changed"}));
}

TEST_F(ScrollSessionTest, ScrollingBackRenewsTheIdleNoticeWithoutProgress) {
  const SyntheticPage page{PageSpec{}};
  run(page, {at(0), at(300, 60), at(200), at(200, 60)}, true);
  EXPECT_EQ(events_but_previews(),
            (std::vector<std::string>{"scroll-progress", "scroll-progress", "scroll-idle", "scroll-idle",
                                      "capture-complete", "history-changed"}));
}

TEST_F(ScrollSessionTest, SlowGrabsAskForGentleScrollingOnce) {
  const SyntheticPage page{PageSpec{}};
  for (const int grab_ms : {40, 45}) {
    fake.shell.clear_events();
    std::vector<Step> steps;
    for (std::uint32_t o = 0; o <= 1000; o += 100) steps.push_back({o, 1, grab_ms});
    run(page, std::move(steps), false);
    EXPECT_EQ(payloads("scroll-slow-device").size(), grab_ms > 42.5 ? 1u : 0u) << grab_ms << " ms a grab";
  }
}

TEST_F(ScrollSessionTest, PreviewsShowTheNewestRowsAtMostEvery220Ms) {
  const SyntheticPage page{PageSpec{}};
  run(page, scroll_by(0, 2000, 100), true);  // 20 appends, 50 ms apart
  const auto previews = payloads("scroll-preview");
  EXPECT_EQ(previews.size(), 3u);  // every fifth pass: four are only 200 ms apart
  for (const Json& p : previews) {
    const std::string url = p["png"].get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    const auto bytes = base64_decode(url.substr(prefix.size()));
    ASSERT_TRUE(bytes);
    const RgbaImage img = decode_png(*bytes);
    EXPECT_EQ(p["w"], img.width);
    EXPECT_EQ(p["h"], img.height);
    EXPECT_EQ(img.height, 120u);  // two screens: 1,200 rows in 120
    EXPECT_EQ(img.width, 10u);
  }
}

TEST_F(ScrollSessionTest, TinyOrNegativeRegionsAreGrownAndKeptOnTheMonitor) {
  const SyntheticPage page{PageSpec{.width = 8, .frame_height = 600}};
  run(page, {at(0)}, true, DeviceRect{-3, 50, 5, 600});
  ASSERT_FALSE(grabs.empty());
  EXPECT_EQ(std::make_tuple(grabs[0].x, grabs[0].y, grabs[0].width, grabs[0].height),
            std::make_tuple(1920, 50, 8u, 600u));
}

TEST(ScrollCaptureRect, ClampsAndSlidesOnlyWhatTheMinimumPushedOver) {
  const MonitorDesc monitor{1, 100, 100, 800, 600, 1.0f, true};
  struct Case {
    DeviceRect in;
    DeviceRect want;
  };
  const Case cases[] = {
      {{-3, -1, 5, 4}, {0, 0, 8, 8}},
      {{796, 597, 3, 2}, {792, 592, 8, 8}},      // grown past the far edges: slid back inside
      {{10, 20, 300, 200}, {10, 20, 300, 200}},  // unchanged
      {{700, 500, 200, 200}, {700, 500, 200, 200}},  // a selection over the edge is not the minimum's doing
  };
  for (const Case& c : cases) {
    const DeviceRect got = scroll_capture_rect(c.in, monitor);
    EXPECT_EQ(std::make_tuple(got.x, got.y, got.width, got.height),
              std::make_tuple(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height;
  }
}

TEST(ScrollPreview, SizeFitsTheBoxWithoutEnlarging) {
  struct Case {
    std::uint32_t width, rows;
    PreviewSize want;
  };
  const Case cases[] = {{1600, 2000, {96, 120}}, {300, 100, {280, 93}}, {100, 50, {100, 50}}, {4000, 3, {280, 1}}};
  for (const Case& c : cases) EXPECT_EQ(preview_size(c.width, c.rows), c.want) << c.width << "x" << c.rows;
}

TEST(ScrollPreview, BoxFilterWeighsPartlyCoveredPixels) {
  // Three columns into two: each target takes one whole pixel and half of the middle one.
  const std::vector<std::uint8_t> row{0, 0, 0, 255, 90, 90, 90, 255, 240, 240, 240, 255};
  const RgbaImage out = box_downscale(row.data(), 3, 1, {2, 1});
  EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{30, 30, 30, 255, 190, 190, 190, 255}));

  // The stitcher's last two screens only: a 10-row first frame and 30 rows, the newest 20 rows are white.
  ScrollStitcher st;
  st.width = 1;
  st.height = 30;
  st.first_frame_height = 10;
  st.image.assign(30 * 4, 0);
  std::fill(st.image.begin() + 10 * 4, st.image.end(), 255);
  const auto preview = scroll_preview(st);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->height, 20u);
  EXPECT_TRUE(std::all_of(preview->pixels.begin(), preview->pixels.end(), [](std::uint8_t b) { return b == 255; }));
}

// --- Through the commands, with the real worker thread on the fake screen.

struct ScrollCommandTest : test::CaptureFixture {
  ScrollCommandTest() {
    set_monitors({{1, 0, 0, 640, 480, 1.0f, true}});
    install_shortcut_handler(app);
  }
  ~ScrollCommandTest() override { wait_until_done(); }
  void wait_until_done() {
    for (int i = 0; i < 500 && scroll_session_active(app); ++i) std::this_thread::sleep_for(milliseconds(10));
  }
  Json rect(std::uint32_t height) { return Json{{"x", 20}, {"y", 30}, {"width", 200}, {"height", height}}; }
};

TEST_F(ScrollCommandTest, LowSelectionIsAStillOfKindScroll) {
  ok("start_scroll_capture");
  fake.shell.clear_ops();
  ok("complete_scroll_capture", {{"monitorId", 1}, {"rect", rect(40)}});
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].capture_type, "scroll");
  EXPECT_EQ(std::make_pair(rows()[0].width, rows()[0].height), std::make_pair(200u, 40u));
  EXPECT_FALSE(fake.shell.has_frame("scroll-border") || fake.shell.has_window("scroll-controls"));
  EXPECT_FALSE(scroll_session_active(app));
}

TEST_F(ScrollCommandTest, EnterSavesEscapeDiscardsAndARunningCaptureRefusesAnother) {
  for (const char* key : {"Enter", "Escape"}) {
    fake.shell.clear_events();
    const std::size_t rows_before = rows().size();
    ok("start_scroll_capture");
    ok("complete_scroll_capture", {{"monitorId", 1}, {"rect", rect(120)}});
    ASSERT_TRUE(scroll_session_active(app));
    EXPECT_TRUE(fake.shell.has_frame("scroll-border") && fake.shell.is_visible("scroll-controls"));

    fake.shell.clear_ops();
    EXPECT_EQ(error("start_scroll_capture"), "already capturing");
    EXPECT_TRUE(fake.shell.ops().empty()) << "no overlay while capturing";

    // The transient keys are registered by the worker, shortly after it starts.
    for (int i = 0; i < 200 && fake.hotkeys.registered().size() < 2; ++i) std::this_thread::sleep_for(milliseconds(5));
    ASSERT_TRUE(fake.hotkeys.press(parse_accelerator(key)));
    wait_until_done();
    EXPECT_FALSE(scroll_session_active(app));
    EXPECT_FALSE(fake.shell.has_frame("scroll-border") || fake.shell.has_window("scroll-controls"));
    EXPECT_TRUE(fake.hotkeys.registered().empty());
    const bool saved = std::string(key) == "Enter";
    ASSERT_EQ(rows().size(), rows_before + (saved ? 1 : 0)) << key;
    if (saved) {
      EXPECT_EQ(std::make_pair(rows().front().width, rows().front().height), std::make_pair(200u, 120u));
    }
    for (const auto& e : fake.shell.event_names()) EXPECT_NE(e, "scroll-error") << key;
  }
}

TEST_F(ScrollCommandTest, AStartRefusedWhileCapturingLeavesTheSlotUsable) {
  ok("start_scroll_capture");
  ok("complete_scroll_capture", {{"monitorId", 1}, {"rect", rect(120)}});
  ASSERT_TRUE(scroll_session_active(app));
  try {
    start_scroll_session(app, 1, DeviceRect{20, 30, 200, 120});
    ADD_FAILURE() << "a second session was started";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "already capturing");
  }
  EXPECT_FALSE(app.state().scroll_session.poisoned());
  EXPECT_TRUE(scroll_session_active(app)) << "the running capture is no longer seen";

  ok("stop_scroll_capture", {{"save", false}});
  wait_until_done();
  ASSERT_FALSE(scroll_session_active(app));
  // The next capture starts as the first did.
  ok("start_scroll_capture");
  ok("complete_scroll_capture", {{"monitorId", 1}, {"rect", rect(120)}});
  EXPECT_TRUE(scroll_session_active(app));
  ok("stop_scroll_capture", {{"save", false}});
}

TEST_F(ScrollCommandTest, RefusalsNameTheirCause) {
  EXPECT_EQ(error("complete_scroll_capture", {{"monitorId", 1}, {"rect", rect(120)}}), "no active capture session");
  ok("start_scroll_capture");
  EXPECT_EQ(error("complete_scroll_capture", {{"monitorId", 9}, {"rect", rect(120)}}), "monitor not found");
  EXPECT_EQ(error("stop_scroll_capture").rfind("invalid args `save` for command `stop_scroll_capture`", 0), 0u);
  EXPECT_EQ(ok("stop_scroll_capture", {{"save", true}}), Json(nullptr));  // nothing running: still null
}

}  // namespace
}  // namespace morvane
