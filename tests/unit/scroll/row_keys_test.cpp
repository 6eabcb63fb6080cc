#include "scroll/row_keys.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scroll/row_signature.hpp"
#include "synthetic_page.hpp"

namespace morvane {
namespace {

using test::PageContent;
using test::PageSpec;
using test::SyntheticPage;

SyntheticPage page_of(PageContent content, std::uint32_t width, std::uint32_t frame_height) {
  PageSpec spec;
  spec.content = content;
  spec.width = width;
  spec.frame_height = frame_height;
  spec.header_rows = 0;
  spec.footer_rows = 0;
  return SyntheticPage(spec);
}

KeyPlacement place(const std::vector<RowKey>& prev, const std::vector<RowKey>& cur) {
  const auto n = static_cast<std::int64_t>(cur.size());
  return place_rows(prev.data(), prev.size(), cur.data(), cur.size(), -(n - 48), n - 48, 0, true);
}

TEST(RowKeys, IgnoreAlphaAndTheRightEdgeButNothingElse) {
  const SyntheticPage page = page_of(PageContent::kText, 120, 60);
  RgbaImage frame = page.frame_at(0);
  const std::vector<RowKey> keys = row_keys(frame);
  ASSERT_EQ(keys.size(), 60u);

  RgbaImage edited = frame;
  edited.pixels[(5 * 120 + 3) * 4 + 3] = 7;       // alpha of row 5
  edited.pixels[(6 * 120 + 119) * 4] ^= 0x40;     // last column of row 6: the scroll bar's band
  edited.pixels[(7 * 120 + 109) * 4 + 2] ^= 0x01;  // one bit of blue in the last keyed column of row 7
  edited.pixels[(8 * 120) * 4 + 1] ^= 0x80;       // green of the first pixel of row 8
  const std::vector<RowKey> after = row_keys(edited);
  EXPECT_EQ(after[5], keys[5]);
  EXPECT_EQ(after[6], keys[6]);
  EXPECT_NE(after[7], keys[7]);
  EXPECT_NE(after[8], keys[8]);

  // Equal rows, equal keys; narrow frames are keyed too.
  EXPECT_EQ(row_keys(page.frame_at(14))[0], keys[14]);
  const RgbaImage narrow = page_of(PageContent::kNoise, 5, 60).frame_at(0);
  const std::vector<RowKey> narrow_keys = row_keys(narrow);
  EXPECT_NE(narrow_keys[0], narrow_keys[1]);
}

// For every shift a frame can bridge, the keys find it exactly, down and up; the signatures' rule takes a
// fit a line or a row away for some of them (a doubled or a dropped row, a line pasted twice).
TEST(RowKeys, TextLinesArePlacedAtTheTrueShiftForEveryShift) {
  const RgbaImage page = test::rendered_text(640, 900, 280, 15);
  const RgbaImage prev_frame = test::rows_of(page, 100, 240);
  const std::vector<RowKey> prev = row_keys(prev_frame);
  const std::vector<RowSignature> prev_sig = row_signatures(prev_frame);
  std::vector<std::uint32_t> band_rule_wrong;
  for (std::uint32_t s = 1; s <= 240 - 48; ++s) {
    SCOPED_TRACE("shift " + std::to_string(s));
    const RgbaImage cur_frame = test::rows_of(page, 100 + s, 240);
    const std::vector<RowKey> cur = row_keys(cur_frame);
    const KeyPlacement down = place(prev, cur);
    ASSERT_TRUE(down.found);
    EXPECT_EQ(down.position, s);
    EXPECT_EQ(down.mismatches, 0u);
    EXPECT_EQ(down.fresh_from, 0u);
    const KeyPlacement up = place(cur, prev);
    ASSERT_TRUE(up.found);
    EXPECT_EQ(up.position, -static_cast<std::int64_t>(s));
    const OffsetResult bands = find_scroll_offset(prev_sig, row_signatures(cur_frame), 0, 0);
    if (bands != OffsetResult::match(s)) band_rule_wrong.push_back(s);
  }
  // The fixture shows the fault the keys mend: most of those fits are whole lines off.
  EXPECT_GT(band_rule_wrong.size(), 96u);
}

TEST(RowKeys, PlacementRules) {
  const SyntheticPage page = page_of(PageContent::kText, 160, 200);
  const std::vector<RowKey> prev = row_keys(page.frame_at(300));

  // A bar that appeared over the top 40 rows: placed all the same, its rows counted and left above the fit.
  RgbaImage barred = page.frame_at(330);
  std::memset(barred.pixels.data(), 90, std::size_t{160} * 40 * 4);
  KeyPlacement got = place(prev, row_keys(barred));
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.position, 30);
  EXPECT_EQ(got.mismatches, 40u);
  EXPECT_EQ(got.fresh_from, 40u);
  EXPECT_EQ(got.overlap, 170u);

  // More than a quarter of the overlap changed: no placement.
  std::memset(barred.pixels.data(), 90, std::size_t{160} * 50 * 4);
  EXPECT_FALSE(place(prev, row_keys(barred)).found);

  // An overlap of blank rows alone places nothing, whatever the shift.
  RgbaImage blank = page.frame_at(0);
  std::memset(blank.pixels.data(), 255, blank.pixels.size());
  std::vector<RowKey> blank_keys = row_keys(blank);
  EXPECT_FALSE(place(blank_keys, blank_keys).found);

  // Fewer than 48 rows of overlap: no placement.
  EXPECT_FALSE(place(prev, row_keys(page.frame_at(300 + 153))).found);
  EXPECT_TRUE(place(prev, row_keys(page.frame_at(300 + 152))).found);

  // Identical lines every 14 rows fit at every multiple of 14: the one nearest the preferred position wins.
  std::vector<RowKey> periodic(200);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = 1000 + i % 14;
  const KeyPlacement near = place_rows(periodic.data(), 200, periodic.data(), 200, -152, 152, 30, true);
  ASSERT_TRUE(near.found);
  EXPECT_EQ(near.position, 28);
  EXPECT_EQ(count_mismatches(periodic.data(), 200, periodic.data(), 200, 28, 200), 0u);
  EXPECT_EQ(count_mismatches(periodic.data(), 200, periodic.data(), 200, 3, 5), 6u);  // counts stop past the limit
}

}  // namespace
}  // namespace morvane
