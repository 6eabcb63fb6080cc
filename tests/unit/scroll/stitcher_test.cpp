#include "scroll/stitcher.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "scroll/row_signature.hpp"
#include "synthetic_page.hpp"

namespace morvane {
namespace {

using test::PageContent;
using test::PageSpec;
using test::SyntheticPage;
using Layout = SyntheticPage::Layout;

// The default page: 96 x 600 frames, a 40-row header, a 30-row footer, 530 scrolling rows, at most 482 rows a
// push (48 rows of overlap).
constexpr std::uint32_t kContent = 530;

void expect_consistent(const ScrollStitcher& st) {
  EXPECT_EQ(st.image.size(), std::size_t{st.width} * st.height * 4) << "image bytes do not match the height";
}

// Reports the first differing row rather than a megabyte of bytes.
void expect_image(const StitchedImage& got, const Layout& want) {
  ASSERT_EQ(got.pixels.size(), std::size_t{got.width} * got.height * 4);
  EXPECT_EQ(got.height, want.height());
  const std::size_t row_bytes = std::size_t{got.width} * 4;
  const std::size_t rows = std::min<std::size_t>(got.height, want.height());
  for (std::size_t y = 0; y < rows; ++y) {
    if (!std::equal(got.pixels.begin() + y * row_bytes, got.pixels.begin() + (y + 1) * row_bytes,
                    want.bytes().begin() + y * row_bytes)) {
      ADD_FAILURE() << "row " << y << " differs";
      return;
    }
  }
}

PushResult push(ScrollStitcher& st, const SyntheticPage& page, std::uint32_t offset) {
  const PushResult r = stitcher_push_frame(st, page.frame_at(offset));
  expect_consistent(st);
  return r;
}

// Frames pushed as views, or taken as the session's worker hands them over. The buffer a take hands back is
// scribbled over, as the next grab would: the stitcher may no longer read from it.
enum class Feed { kView, kTaken };

PushResult feed(ScrollStitcher& st, RgbaImage frame, Feed how) {
  if (how == Feed::kView) return stitcher_push_frame(st, frame);
  const PushResult r = stitcher_take_frame(st, frame);
  std::fill(frame.pixels.begin(), frame.pixels.end(), std::uint8_t{0x5A});
  return r;
}

TEST(Stitcher, InitHoldsTheWholeFirstFrame) {
  const SyntheticPage page{PageSpec{}};
  const RgbaImage first = page.frame_at(0);
  const ScrollStitcher st = stitcher_init(first);
  EXPECT_EQ(st.image, first.pixels);
  EXPECT_EQ(st.width, 96u);
  EXPECT_EQ(st.height, 600u);
  EXPECT_EQ(st.first_frame_height, 600u);
  EXPECT_EQ(st.tail_rows, 600u);
  EXPECT_EQ(st.prev_signatures.size(), 600u);
  EXPECT_EQ(st.misses + st.footer_rows + st.backlog, 0u);
  EXPECT_FALSE(st.skipped || st.footer_settled || st.segment);

  const auto segment = stitcher_new(first);
  EXPECT_TRUE(segment->footer_settled);
  EXPECT_EQ(segment->footer_rows, 0u);
  EXPECT_EQ(segment->image, first.pixels);
}

TEST(Stitcher, HeaderAndFooterAreKeptOnce) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 100), PushResult::kAppended);
  EXPECT_EQ(st.footer_rows, 30u);  // the first frame's footer left the image ...
  EXPECT_EQ(st.height, 670u);      // ... which gained the 100 new rows
  const StitchedImage out = stitcher_finish(std::move(st));
  EXPECT_EQ(out.height, 700u);
  expect_image(out, page.layout().header().document(0, 100 + kContent).footer());
}

TEST(Stitcher, UnchangedFrameIsNoMovementAndEndsTheDoubt) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  const auto image = st.image;
  const auto reference = st.prev_signatures;
  EXPECT_EQ(push(st, page, 0), PushResult::kNoMovement);
  EXPECT_EQ(st.image, image);
  ASSERT_EQ(st.prev_signatures.size(), reference.size());
  EXPECT_EQ(std::memcmp(st.prev_signatures.data(), reference.data(), reference.size() * sizeof(RowSignature)), 0);

  ASSERT_EQ(push(st, page, 2000), PushResult::kNoMatchYet);
  ASSERT_TRUE(st.segment);
  EXPECT_EQ(push(st, page, 0), PushResult::kNoMovement);
  EXPECT_EQ(st.misses, 0u);
  EXPECT_FALSE(st.segment);
  EXPECT_EQ(st.image, image);
}

TEST(Stitcher, RowsScrolledBackAreScrolledPastBeforeAnythingIsAppended) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 200), PushResult::kAppended);
  EXPECT_EQ(st.height, 770u);
  ASSERT_EQ(push(st, page, 50), PushResult::kScrolledBack);
  EXPECT_EQ(st.backlog, 150u);
  EXPECT_EQ(st.tail_rows, 0u);
  ASSERT_EQ(push(st, page, 150), PushResult::kAppended);
  EXPECT_EQ(st.backlog, 50u);
  EXPECT_EQ(st.height, 770u);
  ASSERT_EQ(push(st, page, 230), PushResult::kAppended);
  EXPECT_EQ(st.backlog, 0u);
  EXPECT_EQ(st.height, 800u);
  expect_image(stitcher_finish(std::move(st)), page.layout().header().document(0, 230 + kContent).footer());
}

// Starting mid-page and scrolling up first used to settle the footer only once the backlog was gone: the push
// that crossed it appended footer rows as content and the next one cut content rows away.
TEST(Stitcher, FooterSettlesAtTheFirstForwardMatchEvenAfterScrollingUp) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> offsets;  // after the first frame at 500
    std::uint32_t last_offset;
  };
  const Case cases[] = {
      {"up 100, down 60 four times", {400, 460, 520, 580, 640}, 640},
      {"up 100, down 150 at once", {400, 550}, 550},
      {"up 100, down 100, down 50", {400, 500, 550}, 550},
      {"up 100, up 100, down 250, down 100", {400, 300, 550, 650}, 650},
  };
  const SyntheticPage page{PageSpec{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollStitcher st = stitcher_init(page.frame_at(500));
    for (std::uint32_t offset : c.offsets) {
      const PushResult r = push(st, page, offset);
      EXPECT_TRUE(r == PushResult::kAppended || r == PushResult::kScrolledBack) << "offset " << offset;
    }
    EXPECT_EQ(st.footer_rows, 30u);
    expect_image(stitcher_finish(std::move(st)),
                 page.layout().header().document(500, c.last_offset + kContent).footer());
  }
}

TEST(Stitcher, FourthMissJoinsTheSegmentAfterAGapMarker) {
  struct Case {
    std::string name;
    std::uint32_t fourth_offset;
    std::function<void(Layout&)> after_gap;
  };
  const SyntheticPage page{PageSpec{}};
  const Case cases[] = {
      // The fourth frame continues what the segment collected: one gap, then the segment.
      {"fourth frame matches the segment", 2060,
       [](Layout& l) { l.header().document(2000, 2060 + kContent); }},
      // It does not: the segment, a second gap, and the fourth frame without its footer.
      {"fourth frame matches nothing", 3000,
       [](Layout& l) { l.header().document(2000, 2040 + kContent).gap().header().document(3000, 3000 + kContent); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollStitcher st = stitcher_init(page.frame_at(0));
    ASSERT_EQ(push(st, page, 100), PushResult::kAppended);
    // A jump past the 482-row reach: three frames in doubt, collected in a segment.
    for (std::uint32_t offset : {2000u, 2020u, 2040u}) {
      EXPECT_EQ(push(st, page, offset), PushResult::kNoMatchYet);
      EXPECT_FALSE(st.skipped);
    }
    EXPECT_EQ(st.misses, 3u);
    EXPECT_EQ(st.height, 670u);  // nothing appended while in doubt
    ASSERT_TRUE(st.segment);
    EXPECT_EQ(st.segment->height, 40 + (2040 + kContent - 2000));

    EXPECT_EQ(push(st, page, c.fourth_offset), PushResult::kTrackingLost);
    EXPECT_TRUE(st.skipped);
    EXPECT_EQ(st.misses, 0u);
    EXPECT_FALSE(st.segment);
    // Tracking goes on from the fourth frame.
    EXPECT_EQ(push(st, page, c.fourth_offset + 50), PushResult::kAppended);

    Layout want = page.layout();
    want.header().document(0, 100 + kContent).gap();
    c.after_gap(want);
    want.document(c.fourth_offset + kContent, c.fourth_offset + 50 + kContent).footer();
    expect_image(stitcher_finish(std::move(st)), want);
  }
}

TEST(Stitcher, MatchAfterTwoMissesDropsTheSegment) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 100), PushResult::kAppended);
  EXPECT_EQ(push(st, page, 2000), PushResult::kNoMatchYet);
  EXPECT_EQ(push(st, page, 2500), PushResult::kNoMatchYet);
  EXPECT_EQ(push(st, page, 150), PushResult::kAppended);
  EXPECT_FALSE(st.segment);
  EXPECT_EQ(st.misses, 0u);
  EXPECT_FALSE(st.skipped);
  expect_image(stitcher_finish(std::move(st)), page.layout().header().document(0, 150 + kContent).footer());
}

TEST(Stitcher, FramesOfAnotherSizeAreRefusedWithoutCountingAMiss) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 100), PushResult::kAppended);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(push(st, page, 2000 + 20 * i), PushResult::kNoMatchYet);
  const auto image = st.image;
  const std::uint32_t segment_height = st.segment->height;

  const RgbaImage full = page.frame_at(2060);
  RgbaImage narrower;
  narrower.width = 95;
  narrower.height = 600;
  narrower.pixels.assign(std::size_t{95} * 600 * 4, 0);
  const auto rows_of = [&](std::uint32_t rows) {
    RgbaImage img;
    img.width = 96;
    img.height = rows;
    img.pixels.assign(full.pixels.begin(), full.pixels.begin() + std::size_t{96} * 4 * std::min(rows, 600u));
    img.pixels.resize(std::size_t{96} * 4 * rows, 0);
    return img;
  };
  // A frame lower than the footer used to reach the fourth miss and leave the footer short of what finish
  // added; a taller one would shift every row range.
  for (const RgbaImage& frame : {narrower, rows_of(0), rows_of(20), rows_of(599), rows_of(601)}) {
    SCOPED_TRACE(std::to_string(frame.width) + "x" + std::to_string(frame.height));
    EXPECT_EQ(stitcher_push_frame(st, frame), PushResult::kNoMatchYet);
    EXPECT_EQ(st.misses, 3u);
    EXPECT_EQ(st.image, image);
    ASSERT_TRUE(st.segment);
    EXPECT_EQ(st.segment->height, segment_height);
  }
  EXPECT_EQ(stitcher_push_frame(st, full), PushResult::kTrackingLost);
  const StitchedImage out = stitcher_finish(std::move(st));
  EXPECT_EQ(out.pixels.size(), std::size_t{out.width} * out.height * 4);
}

TEST(Stitcher, FinishAddsOnlyTheFooterRowsItHolds) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 100), PushResult::kAppended);
  st.footer_pixels.resize(st.footer_pixels.size() - 96 * 4 * 10);  // 20 of the 30 rows
  const StitchedImage out = stitcher_finish(std::move(st));
  EXPECT_EQ(out.height, 670u + 20u);
  EXPECT_EQ(out.pixels.size(), std::size_t{96} * out.height * 4);
}

// The save reads the rows where they were stitched: a copy of a tall 4K capture takes seconds.
TEST(Stitcher, FinishedImageIsAViewOfTheStitchedRowsInPlace) {
  const SyntheticPage page{PageSpec{}};
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 100), PushResult::kAppended);
  const std::uint8_t* rows = st.image.data();
  const StitchedImage out = stitcher_finish(std::move(st));
  const RgbaView view = out.view();
  EXPECT_EQ(view.pixels, rows);
  EXPECT_EQ(view.width, 96u);
  EXPECT_EQ(view.height, 700u);
  EXPECT_EQ(view.stride, 96u * 4);
  EXPECT_TRUE(view.consistent() && view.packed());
  const std::vector<std::uint8_t> want = page.layout().header().document(0, 100 + kContent).footer().bytes();
  ASSERT_EQ(view.needed_bytes(), want.size());
  EXPECT_EQ(std::memcmp(view.pixels, want.data(), want.size()), 0);
}

// Without static rows the whole frame is the scrolling band. A caret drawn in one frame makes it differ from
// the frame before, as a frame drawn while the page moved does (its text lines a row apart): only its new rows
// are appended, the rest stays as stitched. The same frame again is the page at rest, and the rows of the
// last appends are taken from it, caret and all.
TEST(Stitcher, RowsAreTakenAgainOnlyFromAFrameThatShowsThePageWhole) {
  PageSpec spec;
  spec.frame_height = 300;
  spec.header_rows = 0;
  spec.footer_rows = 0;
  const SyntheticPage page(spec);
  ScrollStitcher st = stitcher_init(page.frame_at(0));

  RgbaImage second = page.frame_at(37);
  for (std::uint32_t y = 200; y < 210; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) std::memset(second.pixels.data() + (y * 96 + x) * 4, 0, 3);
  }
  ASSERT_EQ(stitcher_push_frame(st, second), PushResult::kAppended);
  EXPECT_EQ(st.height, 337u);
  EXPECT_EQ(st.tail_rows, 300u);
  EXPECT_EQ(st.image, page.layout().document(0, 337).bytes());

  ASSERT_EQ(stitcher_push_frame(st, second), PushResult::kNoMovement);
  const RgbaImage first = page.frame_at(0);
  std::vector<std::uint8_t> want(first.pixels.begin(), first.pixels.begin() + 37 * 96 * 4);
  want.insert(want.end(), second.pixels.begin(), second.pixels.end());
  EXPECT_EQ(st.image, want);

  ASSERT_EQ(push(st, page, 87), PushResult::kAppended);
  EXPECT_EQ(st.height, 387u);
  Layout rest = page.layout();
  rest.document(337, 387);
  want.insert(want.end(), rest.bytes().begin(), rest.bytes().end());
  EXPECT_EQ(st.image, want);
}

// A smooth scroll on rendered text, its steps shrinking to single rows as it ends: the signatures take a
// one-row step on stroke-like glyphs for two rows (a row doubled, the line a pixel taller); the stitched
// image is the page row for row.
TEST(Stitcher, SmoothScrollOnTextEndsWithoutADoubledRow) {
  const RgbaImage page = test::rendered_text(480, 1600, 380, 3);
  const auto frame_at = [&](std::uint32_t offset) { return test::rows_of(page, offset, 260); };
  ASSERT_EQ(find_scroll_offset(row_signatures(frame_at(400)), row_signatures(frame_at(401)), 0, 0),
            OffsetResult::match(2));

  ScrollStitcher st = stitcher_init(frame_at(0));
  std::uint32_t offset = 0;
  for (std::uint32_t step : {3u, 9u, 21u, 40u, 61u, 75u, 80u, 66u, 41u, 22u, 11u, 5u, 2u, 1u, 1u, 0u, 1u}) {
    offset += step;
    SCOPED_TRACE("offset " + std::to_string(offset));
    EXPECT_EQ(stitcher_push_frame(st, frame_at(offset)), step == 0 ? PushResult::kNoMovement : PushResult::kAppended);
  }
  const StitchedImage got = stitcher_finish(std::move(st));
  ASSERT_EQ(got.height, offset + 260);
  const std::size_t bytes = std::size_t{got.height} * 480 * 4;
  EXPECT_TRUE(std::equal(got.pixels.begin(), got.pixels.end(), page.pixels.begin(), page.pixels.begin() + bytes));
}

// Grabs of something that is not the page (a window passing over it, the screen before the page repainted
// under a closed window) for long enough to lose the track, then the page again where it was: the frames
// of the other thing, and their gap markers, leave the image, and no content is missing or doubled.
TEST(Stitcher, FramesThatWereNeverThePageLeaveWhenThePageComesBack) {
  PageSpec spec;
  spec.content = PageContent::kText;
  const SyntheticPage page(spec);
  RgbaImage other = page.frame_at(0);
  for (std::uint8_t& b : other.pixels) b = static_cast<std::uint8_t>(b / 2);
  for (std::uint32_t stale : {4u, 6u}) {
    SCOPED_TRACE(std::to_string(stale) + " other frames");
    ScrollStitcher st = stitcher_init(page.frame_at(0));
    ASSERT_EQ(push(st, page, 90), PushResult::kAppended);
    for (std::uint32_t i = 0; i < stale; ++i) (void)stitcher_push_frame(st, other);
    ASSERT_TRUE(st.skipped);
    EXPECT_EQ(push(st, page, 120), PushResult::kAppended);
    EXPECT_FALSE(st.skipped);
    for (std::uint32_t offset = 180; offset <= 900; offset += 60) EXPECT_EQ(push(st, page, offset), PushResult::kAppended);
    expect_image(stitcher_finish(std::move(st)), page.layout().header().document(0, 900 + kContent).footer());
  }
}

// The first frame is not the page (the selection overlay was still on the screen) and nothing continues
// it: once the track is lost the capture starts over from the page, with no gap marker.
TEST(Stitcher, FirstFrameThatNothingContinuesIsDropped) {
  PageSpec spec;
  spec.content = PageContent::kText;
  const SyntheticPage page(spec);
  RgbaImage dimmed = page.frame_at(0);
  for (std::uint8_t& b : dimmed.pixels) b = static_cast<std::uint8_t>(b * 3 / 4);
  ScrollStitcher st = stitcher_init(dimmed);
  for (std::uint32_t offset : {0u, 40u, 100u}) EXPECT_EQ(push(st, page, offset), PushResult::kNoMatchYet);
  EXPECT_EQ(push(st, page, 160), PushResult::kTrackingLost);
  EXPECT_FALSE(st.skipped);
  EXPECT_EQ(push(st, page, 220), PushResult::kAppended);
  expect_image(stitcher_finish(std::move(st)), page.layout().header().document(0, 220 + kContent).footer());
}

// Text in 300-row frames, no static rows of its own.
SyntheticPage bare_text_page() {
  PageSpec spec;
  spec.content = PageContent::kText;
  spec.frame_height = 300;
  spec.header_rows = 0;
  spec.footer_rows = 0;
  return SyntheticPage(spec);
}

// A bar that shows only once the page scrolls (a sticky header, a shadow under a toolbar) stays out of the
// stitched rows: the image is the page as it scrolled, the bar's rows nowhere in it. The bar's top rows are
// blank like the page's own blank rows, which they match at some shifts.
TEST(Stitcher, BarThatAppearsWhenScrollingIsNotPastedIn) {
  const SyntheticPage page = bare_text_page();
  constexpr std::uint32_t kPadding = 12;
  const auto barred = [&](std::uint32_t offset, std::uint32_t bar_rows) {
    RgbaImage frame = page.frame_at(offset);
    std::memset(frame.pixels.data(), 255, std::size_t{96} * kPadding * 4);
    std::memset(frame.pixels.data() + std::size_t{96} * kPadding * 4, 90, std::size_t{96} * (bar_rows - kPadding) * 4);
    std::memset(frame.pixels.data() + std::size_t{96} * bar_rows * 4, 0, std::size_t{96} * 4);  // its border
    return frame;
  };
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  std::uint32_t bar = 40;
  for (std::uint32_t offset : {37u, 80u, 140u, 141u, 200u, 260u}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    ASSERT_EQ(stitcher_push_frame(st, barred(offset, bar)), PushResult::kAppended);
    expect_consistent(st);
    if (offset == 140) bar = 44;  // the bar grows as the page scrolls on
  }
  expect_image(stitcher_finish(std::move(st)), page.layout().document(0, 260 + 300));
}

// A bar that comes in at the bottom once the page scrolls and stays there (a sticky footer): it ends the
// image once, it is nowhere in the middle.
TEST(Stitcher, FooterThatAppearsLateEndsTheImageOnce) {
  const SyntheticPage page = bare_text_page();
  const auto footed = [&](std::uint32_t offset) {
    RgbaImage frame = page.frame_at(offset);
    std::memset(frame.pixels.data() + std::size_t{96} * 270 * 4, 70, std::size_t{96} * 30 * 4);
    return frame;
  };
  ScrollStitcher st = stitcher_init(page.frame_at(0));
  ASSERT_EQ(push(st, page, 40), PushResult::kAppended);
  for (std::uint32_t offset : {80u, 130u, 190u, 250u}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    ASSERT_EQ(stitcher_push_frame(st, footed(offset)), PushResult::kAppended);
    expect_consistent(st);
  }
  const RgbaImage last = footed(250);
  Layout want = page.layout();
  want.document(0, 250 + 270);
  std::vector<std::uint8_t> bytes = want.bytes();
  bytes.insert(bytes.end(), last.pixels.end() - 96 * 30 * 4, last.pixels.end());
  const StitchedImage got = stitcher_finish(std::move(st));
  ASSERT_EQ(got.height, 250u + 300u);
  EXPECT_TRUE(std::equal(got.pixels.begin(), got.pixels.end(), bytes.begin()));
}

// Whole captures of generated pages, compared byte for byte with the page itself.
struct Script {
  std::string name;
  std::vector<std::uint32_t> offsets;  // the first one starts the stitcher
  std::vector<PushResult> results;
  std::function<void(Layout&)> expected;
};

class SyntheticCapture : public ::testing::TestWithParam<std::tuple<PageContent, Feed>> {};

TEST_P(SyntheticCapture, StitchesTheDocumentExactly) {
  PageSpec spec;
  spec.content = std::get<0>(GetParam());
  const Feed how = std::get<1>(GetParam());
  const SyntheticPage page(spec);
  using R = PushResult;
  const Script scripts[] = {
      {"forward in steps up to the reach",
       {0, 37, 120, 400, 882, 884, 1300},
       {R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kAppended},
       [](Layout& l) { l.header().document(0, 1300 + kContent).footer(); }},
      {"back and forth",
       {0, 300, 100, 250, 50, 500, 640},
       {R::kAppended, R::kScrolledBack, R::kAppended, R::kScrolledBack, R::kAppended, R::kAppended},
       [](Layout& l) { l.header().document(0, 640 + kContent).footer(); }},
      {"scroll up first",
       {1000, 900, 800, 860, 960, 1100},
       {R::kScrolledBack, R::kScrolledBack, R::kAppended, R::kAppended, R::kAppended},
       [](Layout& l) { l.header().document(1000, 1100 + kContent).footer(); }},
      // Up 700 rows from a 600-row first frame: coming back down must skip all 700, not only the image's height.
      {"scroll up further than the image is tall",
       {1000, 900, 800, 700, 600, 500, 400, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200},
       {R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack,
        R::kScrolledBack, R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kAppended,
        R::kAppended, R::kAppended, R::kAppended},
       [](Layout& l) { l.header().document(1000, 1200 + kContent).footer(); }},
      // Smooth scrolling ends in steps of a row or two; each is appended once, none doubled.
      {"one-row shifts",
       {0, 1, 2, 4, 5, 10, 10, 11, 60},
       {R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kNoMovement, R::kAppended,
        R::kAppended},
       [](Layout& l) { l.header().document(0, 60 + kContent).footer(); }},
      // Up by more than a frame reaches: the frame is found in what was stitched, and nothing is taken twice.
      {"a jump back over stitched rows",
       {0, 400, 800, 1200, 100, 600, 1000, 1100, 1300},
       {R::kAppended, R::kAppended, R::kAppended, R::kScrolledBack, R::kScrolledBack, R::kAppended, R::kAppended,
        R::kAppended},
       [](Layout& l) { l.header().document(0, 1300 + kContent).footer(); }},
      // Two frames that match nothing, then one that continues the image.
      {"a jump and back before tracking is lost",
       {0, 200, 2000, 2600, 300, 350},
       {R::kAppended, R::kNoMatchYet, R::kNoMatchYet, R::kAppended, R::kAppended},
       [](Layout& l) { l.header().document(0, 350 + kContent).footer(); }},
      {"a jump loses tracking",
       {0, 200, 1500, 1540, 1580, 1620, 1700},
       {R::kAppended, R::kNoMatchYet, R::kNoMatchYet, R::kNoMatchYet, R::kTrackingLost, R::kAppended},
       [](Layout& l) {
         l.header().document(0, 200 + kContent).gap().header().document(1500, 1700 + kContent).footer();
       }},
      // Back above the gap and down again: the page rows between the two sides of the gap were never
      // stitched, so the image's rows do not tell how far above its end the view is; the steps do.
      {"back across a gap in steps",
       {0, 200, 1500, 1540, 1580, 1620, 1700, 1400, 1100, 800, 500, 300, 600, 900, 1200, 1500, 1800, 1900},
       {R::kAppended, R::kNoMatchYet, R::kNoMatchYet, R::kNoMatchYet, R::kTrackingLost, R::kAppended,
        R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kAppended,
        R::kAppended, R::kAppended, R::kAppended, R::kAppended, R::kAppended},
       [](Layout& l) {
         l.header().document(0, 200 + kContent).gap().header().document(1500, 1900 + kContent).footer();
       }},
      // A jump back above the gap, found in the rows before it, then down again in steps: nothing is
      // appended before the view is found again in the rows after the gap (at 1300, whose last rows are
      // the first after it).
      {"a jump back across a gap",
       {0, 200, 1500, 1540, 1580, 1620, 1700, 100, 400, 700, 1000, 1300, 1600, 1900},
       {R::kAppended, R::kNoMatchYet, R::kNoMatchYet, R::kNoMatchYet, R::kTrackingLost, R::kAppended,
        R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kScrolledBack, R::kAppended,
        R::kAppended},
       [](Layout& l) {
         l.header().document(0, 200 + kContent).gap().header().document(1500, 1900 + kContent).footer();
       }},
      // Three jumps: past a frame's reach (a gap), back above the gap, and down into the rows the gap stands
      // for, where the track is lost again and the frames after it are joined at the end. Scrolling on
      // down from there reaches rows the image holds after the gap: the join goes, and nothing is
      // appended before the view passes the image's end.
      {"a jump into the rows a gap stands for",
       {0, 200, 1500, 1540, 1580, 1620, 1700, 100, 800, 840, 880, 920, 1000, 1300, 1700, 2000, 2300},
       {R::kAppended, R::kNoMatchYet, R::kNoMatchYet, R::kNoMatchYet, R::kTrackingLost, R::kAppended,
        R::kScrolledBack, R::kNoMatchYet, R::kNoMatchYet, R::kNoMatchYet, R::kTrackingLost, R::kAppended,
        R::kScrolledBack, R::kAppended, R::kAppended, R::kAppended},
       [](Layout& l) {
         l.header().document(0, 200 + kContent).gap().header().document(1500, 2300 + kContent).footer();
       }},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    ScrollStitcher st = stitcher_init(page.frame_at(s.offsets[0]));
    for (std::size_t i = 1; i < s.offsets.size(); ++i) {
      EXPECT_EQ(feed(st, page.frame_at(s.offsets[i]), how), s.results[i - 1]) << "push to offset " << s.offsets[i];
      expect_consistent(st);
    }
    Layout want = page.layout();
    s.expected(want);
    expect_image(stitcher_finish(std::move(st)), want);
  }
}

std::string content_name(PageContent content) {
  switch (content) {
    case PageContent::kDetailed: return "Detailed";
    case PageContent::kNoise: return "Noise";
    case PageContent::kText: return "Text";
    default: return "Other";
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, SyntheticCapture,
                         ::testing::Combine(::testing::Values(PageContent::kDetailed, PageContent::kNoise,
                                                              PageContent::kText),
                                            ::testing::Values(Feed::kView, Feed::kTaken)),
                         [](const auto& info) {
                           return content_name(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Feed::kTaken ? "Taken" : "Viewed");
                         });

// A footer row that changes a little in every frame (a clock, a progress bar) is a static row by its
// signature, so the footer is kept whole, once, at the end, as the newest frame showed it. Its topmost row
// ticks: taken for content, it would be pasted in after every push. The footer settles at the first forward
// match, here against a frame scrolled back to, not the first one.
TEST(Stitcher, FooterRowThatChangesALittleStaysInTheFooter) {
  const SyntheticPage page{PageSpec{}};
  const std::size_t clock_row = 600 - 30;
  const std::size_t clock_pixel = page.row_bytes() * clock_row + 4 * 10;
  const auto ticking = [&](std::uint32_t offset, std::uint8_t tick) {
    RgbaImage frame = page.frame_at(offset);
    frame.pixels[clock_pixel] = tick;
    return frame;
  };
  for (const Feed how : {Feed::kView, Feed::kTaken}) {
    SCOPED_TRACE(how == Feed::kTaken ? "taken" : "viewed");
    ScrollStitcher st = stitcher_init(ticking(300, 0));
    const std::uint32_t offsets[] = {200, 290, 400, 330, 520};
    const PushResult results[] = {PushResult::kScrolledBack, PushResult::kAppended, PushResult::kAppended,
                                  PushResult::kScrolledBack, PushResult::kAppended};
    std::uint8_t tick = 0;
    for (std::size_t i = 0; i < std::size(offsets); ++i) {
      tick = static_cast<std::uint8_t>(7 * (i + 1));
      EXPECT_EQ(feed(st, ticking(offsets[i], tick), how), results[i]) << "push to offset " << offsets[i];
    }
    EXPECT_EQ(st.footer_rows, 30u);
    const StitchedImage out = stitcher_finish(std::move(st));
    Layout want = page.layout();
    want.header().document(300, 520 + kContent).footer();
    std::vector<std::uint8_t> expected = want.bytes();
    expected[expected.size() - page.row_bytes() * 30 + 4 * 10] = tick;
    ASSERT_EQ(out.height, want.height());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.pixels.begin()));
  }
}

}  // namespace
}  // namespace morvane
