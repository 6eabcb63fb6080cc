#include "scroll/row_signature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "scroll/robust_diff.hpp"
#include "synthetic_page.hpp"

namespace morvane {
namespace {

using Kind = OffsetResult::Kind;
using Signatures = std::vector<RowSignature>;

RowSignature flat(float v) {
  RowSignature s;
  s.band.fill(v);
  return s;
}

// Non-repeating rows whose bands vary over the whole range.
Signatures random_rows(std::size_t n, std::uint32_t seed) {
  Signatures out(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
      out[i].band[k] = static_cast<float>(test::mix32(seed ^ static_cast<std::uint32_t>(i * 977 + k * 31)) % 766);
    }
  }
  return out;
}

// prev/cur of n rows where prev row r + shift shows cur row r; `top` and `bottom` rows are static in both.
struct ListPair {
  Signatures prev;
  Signatures cur;
};
ListPair scrolled(std::size_t n, std::uint32_t shift, std::uint32_t top, std::uint32_t bottom) {
  const Signatures doc = random_rows(n + shift, 7);
  const Signatures bars = random_rows(n, 99);
  ListPair p{Signatures(doc.begin(), doc.begin() + n), Signatures(doc.begin() + shift, doc.begin() + shift + n)};
  for (std::size_t i = 0; i < top; ++i) p.prev[i] = p.cur[i] = bars[i];
  for (std::size_t i = n - bottom; i < n; ++i) p.prev[i] = p.cur[i] = bars[i];
  return p;
}

// Flat rows built so that the score of each shift is known: cur row i shows X(i), prev row j shows
// X(j - shift) + lift(j). X repeats every `period` rows (0: never), so with a period the shifts
// shift + k * period fit too, each by the mean lift over the rows it samples.
ListPair lifted(std::size_t n, std::uint32_t shift, std::uint32_t period, const std::function<float(std::size_t)>& lift) {
  const auto x = [&](std::int64_t i) {
    const std::int64_t key = period != 0 ? ((i % period) + period) % period : i + 1000;
    return static_cast<float>(100 + test::mix32(static_cast<std::uint32_t>(key) * 2654435761U) % 500);
  };
  ListPair p;
  for (std::size_t i = 0; i < n; ++i) {
    p.cur.push_back(flat(x(static_cast<std::int64_t>(i))));
    p.prev.push_back(flat(x(static_cast<std::int64_t>(i) - shift) + lift(i)));
  }
  return p;
}

struct SearchCase {
  std::string name;
  ListPair lists;
  std::uint32_t top;
  std::uint32_t bottom;
  OffsetResult expected;
};

TEST(FindScrollOffset, SearchRules) {
  const ListPair shift37 = scrolled(300, 37, 0, 0);
  const Signatures detailed = random_rows(300, 3);
  const auto constant = [](float c) { return [c](std::size_t) { return c; }; };
  // Best fit at 40 (lift 23: 0.0301), the fit at 10 also samples the rows below 40 (lift 34.4): 0.0350.
  const auto two_level = [](float early, float late) {
    return [early, late](std::size_t j) { return j < 40 ? early : late; };
  };

  const SearchCase cases[] = {
      {"identical frames", {detailed, detailed}, 0, 0, OffsetResult::no_movement()},
      {"identical frames with bars", {detailed, detailed}, 30, 20, OffsetResult::no_movement()},
      {"scrolled 37 rows", shift37, 0, 0, OffsetResult::match(37)},
      {"scrolled 37 rows, lists exchanged", {shift37.cur, shift37.prev}, 0, 0, OffsetResult::no_match()},
      {"scrolled 37 rows under static bars", scrolled(300, 37, 40, 30), 40, 30, OffsetResult::match(37)},
      {"shift 1 is never tried", scrolled(300, 1, 0, 0), 0, 0, OffsetResult::no_match()},
      {"shift 2 is the smallest match", scrolled(300, 2, 0, 0), 0, 0, OffsetResult::match(2)},
      {"49-row band", scrolled(120, 2, 40, 31), 40, 31, OffsetResult::no_match()},
      {"49-row band, nothing moved", {detailed, detailed}, 150, 101, OffsetResult::no_movement()},
      {"50-row band tries shift 2", scrolled(120, 2, 40, 30), 40, 30, OffsetResult::match(2)},
      {"50-row band tries only shift 2", scrolled(120, 3, 40, 30), 40, 30, OffsetResult::no_match()},
      {"lengths differ", {detailed, Signatures(detailed.begin(), detailed.end() - 1)}, 0, 0,
       OffsetResult::no_match()},
      {"empty lists", {{}, {}}, 0, 0, OffsetResult::no_match()},
      {"bars cover the frame", shift37, 150, 150, OffsetResult::no_movement()},
      {"bars overlap", shift37, 200, 200, OffsetResult::no_movement()},
      {"best 0.039 is accepted", lifted(300, 20, 0, constant(30.0f)), 0, 0, OffsetResult::match(20)},
      {"best 0.041 is refused", lifted(300, 20, 0, constant(31.0f)), 0, 0, OffsetResult::no_match()},
      {"best 0.030 with a rival at 0.035", lifted(100, 10, 30, two_level(34.4f, 23.0f)), 0, 0,
       OffsetResult::no_match()},
      {"best 0.015: smallest local minimum within 0.01", lifted(100, 10, 30, two_level(17.2f, 11.5f)), 0, 0,
       OffsetResult::match(10)},
      {"equal fits 3 rows apart are one alignment", lifted(56, 3, 3, constant(23.0f)), 0, 0,
       OffsetResult::match(3)},
      {"equal fits 4 rows apart are ambiguous", lifted(56, 3, 4, constant(23.0f)), 0, 0,
       OffsetResult::no_match()},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OffsetResult got = find_scroll_offset(c.lists.prev, c.lists.cur, c.top, c.bottom);
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.shift, c.expected.shift);
  }
}

// The zero-shift test ignores the band that changed most in every row, so a change confined to one band
// (a blinking caret, a scroll bar) is no movement, and with two changed bands the smaller change counts.
TEST(FindScrollOffset, RobustDifferenceDropsTheLargestBand) {
  const Signatures base = random_rows(200, 5);
  const auto changed = [&](float band3, float band7) {
    Signatures out = base;
    for (RowSignature& s : out) {
      s.band[3] += band3;
      s.band[7] += band7;
    }
    return out;
  };
  // One band off by 300 in every row: nothing left.
  EXPECT_EQ(find_scroll_offset(base, changed(300, 0), 0, 0), OffsetResult::no_movement());
  // 300 and 50: 50 / (11 * 765) = 0.0059 per row, below 0.01.
  EXPECT_EQ(find_scroll_offset(base, changed(300, 50), 0, 0), OffsetResult::no_movement());
  // 300 and 100: 0.0119, above; the content does not fit any shift either.
  EXPECT_EQ(find_scroll_offset(base, changed(300, 100), 0, 0), OffsetResult::no_match());
  // 200 in one band is a plain difference of 0.022, yet no movement.
  EXPECT_EQ(find_scroll_offset(base, changed(0, 200), 0, 0), OffsetResult::no_movement());
}

// The search adds four row differences at a time; the totals must be those of the plain loop, bit for bit,
// or a borderline score could land on the other side of a threshold.
TEST(FindScrollOffset, BatchedRowDifferencesAddUpLikeThePlainLoop) {
  Signatures p(203), q(203);
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
      // Awkward values: thirds, tiny and large magnitudes, equal bands, negative zero.
      const std::uint32_t h = test::mix32(static_cast<std::uint32_t>(i * 12 + k));
      p[i].band[k] = static_cast<float>(h % 766) / 3.0f;
      q[i].band[k] = (h & 0x300) == 0 ? p[i].band[k] : static_cast<float>((h >> 10) % 7661) / 10.0f + 1e-5f;
      if ((h & 0x7000) == 0) q[i].band[k] = -0.0f;
    }
  }
  for (std::uint64_t stride : {1, 2}) {
    for (std::uint64_t count : {0, 1, 3, 4, 5, 8, 97, 101}) {
      double plain = 0.25;
      for (std::uint64_t j = 0; j < count; ++j) plain += detail::robust_row_diff(p[j * stride], q[j * stride]);
      const double batched = detail::add_robust_diffs(p.data(), q.data(), count, stride, 0.25);
      EXPECT_EQ(std::memcmp(&plain, &batched, sizeof plain), 0) << "stride " << stride << " count " << count;
    }
  }
  // The plain difference itself: twelve widened band differences in band order, minus the largest.
  RowSignature a = flat(1.0f / 3.0f), b = flat(0.0f);
  b.band[4] = 700.0f;
  double sum = 0.0;
  for (std::uint32_t k = 0; k < kSignatureBands; ++k) sum += static_cast<double>(std::fabs(a.band[k] - b.band[k]));
  EXPECT_EQ(detail::robust_row_diff(a, b), sum - static_cast<double>(700.0f - 1.0f / 3.0f));
}

TEST(FindScrollOffset, DetailedImageScrolled37RowsMatchesOnlyForward) {
  test::PageSpec spec;
  spec.width = 200;
  spec.frame_height = 300;
  spec.header_rows = 0;
  spec.footer_rows = 0;
  spec.document_rows = 400;
  const test::SyntheticPage page(spec);
  const Signatures prev = row_signatures(page.frame_at(0));
  const Signatures cur = row_signatures(page.frame_at(37));
  EXPECT_EQ(find_scroll_offset(prev, cur, 0, 0), OffsetResult::match(37));
  EXPECT_EQ(find_scroll_offset(cur, prev, 0, 0), OffsetResult::no_match());
  EXPECT_EQ(find_scroll_offset(prev, prev, 0, 0), OffsetResult::no_movement());
}

RgbaImage image_of_row(const std::vector<std::uint32_t>& rgb_sums, std::uint32_t rows) {
  RgbaImage img;
  img.width = static_cast<std::uint32_t>(rgb_sums.size());
  img.height = rows;
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      // Spread the sum over R, G and B; alpha varies and must not matter.
      const std::uint32_t v = rgb_sums[x];
      const std::uint8_t r = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
      const std::uint8_t g = static_cast<std::uint8_t>(std::min<std::uint32_t>(v - r, 255));
      const std::uint8_t b = static_cast<std::uint8_t>(v - r - g);
      img.pixels.insert(img.pixels.end(), {r, g, b, static_cast<std::uint8_t>(x * 37 + y)});
    }
  }
  return img;
}

TEST(RowSignatures, BandLayoutAndMeans) {
  // 25 columns: bands of 2, the last band takes the 3 left over.
  std::vector<std::uint32_t> sums(25);
  for (std::uint32_t x = 0; x < 25; ++x) sums[x] = x * 30;
  const Signatures wide = row_signatures(image_of_row(sums, 2));
  ASSERT_EQ(wide.size(), 2u);
  for (std::uint32_t k = 0; k < 11; ++k) EXPECT_EQ(wide[1].band[k], static_cast<float>(k * 60 + 15)) << k;
  EXPECT_EQ(wide[1].band[11], 690.0f);  // (660 + 690 + 720) / 3

  // 250 columns: bands of 20 pixels summed four at a time, and a last band of 30.
  std::vector<std::uint32_t> varied(250);
  for (std::uint32_t x = 0; x < 250; ++x) varied[x] = (x * 97 + 13) % 766;
  const Signatures long_row = row_signatures(image_of_row(varied, 1));
  for (std::uint32_t k = 0; k < 12; ++k) {
    const std::uint32_t first = k * 20, end = k == 11 ? 250 : first + 20;
    std::uint64_t sum = 0;
    for (std::uint32_t x = first; x < end; ++x) sum += varied[x];
    EXPECT_EQ(long_row[0].band[k], static_cast<float>(sum) / static_cast<float>(end - first)) << k;
  }

  // A mean that is not a whole number is the single-precision quotient.
  const Signatures third = row_signatures(image_of_row({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0},
                                                       1));
  EXPECT_EQ(third[0].band[0], 1.0f / 3.0f);

  // Narrower than 12: one column per band, the rest empty.
  const Signatures narrow = row_signatures(image_of_row({765, 10, 20, 30, 40}, 3));
  ASSERT_EQ(narrow.size(), 3u);
  const RowSignature expected_narrow{{765, 10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(narrow[2].band, expected_narrow.band);

  RgbaImage no_columns;
  no_columns.height = 4;
  const Signatures zeros = row_signatures(no_columns);
  ASSERT_EQ(zeros.size(), 4u);
  EXPECT_EQ(zeros[3].band, RowSignature{}.band);
  EXPECT_TRUE(row_signatures(RgbaImage{}).empty());
}

TEST(RowSignatures, ShortBufferIsRefused) {
  RgbaImage img;
  img.width = 4;
  img.height = 2;
  img.pixels.resize(31);
  EXPECT_THROW(row_signatures(img), std::invalid_argument);
}

TEST(RowSignatureDiff, SumsBandDifferencesOver9180) {
  RowSignature a = flat(100.0f);
  RowSignature b = flat(100.0f);
  b.band[0] = 0.0f;      // 100
  b.band[5] = 918.0f;    // 818
  const Signatures la{flat(0), a}, lb{flat(0), b};
  EXPECT_DOUBLE_EQ(row_signature_diff(la, lb, 1), 0.1);
  EXPECT_EQ(row_signature_diff(la, lb, 0), 0.0);
  EXPECT_EQ(row_signature_diff(Signatures{flat(765)}, Signatures{flat(0)}, 0), 1.0);
  EXPECT_THROW(row_signature_diff(la, Signatures{flat(0)}, 1), std::out_of_range);
}

}  // namespace
}  // namespace morvane
