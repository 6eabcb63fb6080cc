#include "scroll/row_signature.hpp"

#include "scroll/robust_diff.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace morvane {
namespace {

constexpr double kChannelSum = 765.0;        // R + G + B at full scale
constexpr double kPlainDiffScale = 9180.0;   // 12 bands * 765
constexpr double kNoMovementScore = 0.01;    // below this the zero-shift alignment is taken as no movement
constexpr double kRivalIgnoredBelow = 0.02;  // a best score this good is trusted whatever the rivals
constexpr double kWorstBestScore = 0.04;     // a best score at or above this is no match at all
constexpr double kAmbiguityMargin = 0.01;    // rival within this of the best: ambiguous; also the pick tolerance
constexpr std::uint32_t kMinBandRows = 50;
constexpr std::uint32_t kMinOverlapRows = 48;
constexpr std::uint32_t kRivalMinDistance = 3;  // local minima this close to the best are the same alignment

// Integer sum of R + G + B over `count` pixels; exact whatever the order.
std::uint64_t rgb_sum(const std::uint8_t* px, std::uint32_t count) {
  std::uint64_t sum = 0;
  std::uint32_t x = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (; x + 4 <= count; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + std::size_t{x} * 4));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(v, rgb), zero));
  }
  sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
  for (; x < count; ++x) {
    const std::uint8_t* p = px + std::size_t{x} * 4;
    sum += std::uint32_t{p[0]} + p[1] + p[2];
  }
  return sum;
}

double normalised(double total, std::uint64_t rows) {
  return total / (static_cast<double>(11 * rows) * kChannelSum);
}

}  // namespace

namespace detail {

// Sum of the eleven smallest band differences: a change confined to one band (a cursor, a scroll bar)
// does not count against an alignment.
double robust_row_diff(const RowSignature& p, const RowSignature& q) {
  double sum = 0.0;
  double largest = 0.0;
  for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
    const double d = static_cast<double>(std::fabs(p.band[k] - q.band[k]));
    sum += d;
    largest = d > largest ? d : largest;
  }
  return sum - largest;
}

namespace {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));

inline F4 load_f4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline F4 abs_diff(F4 a, F4 b) {
  const F4 d = a - b;
  return reinterpret_cast<F4>(reinterpret_cast<I4>(d) & 0x7fffffff);  // fabs: clear the sign bit
}

inline void transpose(F4& a, F4& b, F4& c, F4& d) {
  const F4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const F4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const F4 cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const F4 cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

}  // namespace

// The same difference for four row pairs at once, one pair per lane: every lane performs exactly the scalar
// steps in the scalar order, so the results are bit for bit those of robust_row_diff.
double add_robust_diffs(const RowSignature* p, const RowSignature* q, std::uint64_t count, std::uint64_t stride,
                        double total) {
  std::uint64_t j = 0;
  for (; j + 4 <= count; j += 4) {
    // diff[r][b]: bands 4b..4b+3 of row pair r; after the transposes, diff[k % 4][k / 4] holds band k of all four.
    F4 diff[4][3];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      const float* pb = p[(j + r) * stride].band.data();
      const float* qb = q[(j + r) * stride].band.data();
#pragma GCC unroll 3
      for (int b = 0; b < 3; ++b) diff[r][b] = abs_diff(load_f4(pb + 4 * b), load_f4(qb + 4 * b));
    }
#pragma GCC unroll 3
    for (int b = 0; b < 3; ++b) transpose(diff[0][b], diff[1][b], diff[2][b], diff[3][b]);
    // Rows 0 and 1 in one pair of double lanes, rows 2 and 3 in the other.
    D2 sum01 = {0.0, 0.0}, sum23 = {0.0, 0.0};
    D2 largest01 = {0.0, 0.0}, largest23 = {0.0, 0.0};
#pragma GCC unroll 12
    for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
      const F4 band = diff[k % 4][k / 4];
      const D2 d01 = __builtin_convertvector(__builtin_shufflevector(band, band, 0, 1), D2);
      const D2 d23 = __builtin_convertvector(__builtin_shufflevector(band, band, 2, 3), D2);
      sum01 += d01;
      sum23 += d23;
      largest01 = d01 > largest01 ? d01 : largest01;
      largest23 = d23 > largest23 ? d23 : largest23;
    }
    const D2 robust01 = sum01 - largest01;
    const D2 robust23 = sum23 - largest23;
    total += robust01[0];
    total += robust01[1];
    total += robust23[0];
    total += robust23[1];
  }
  for (; j < count; ++j) total += robust_row_diff(p[j * stride], q[j * stride]);
  return total;
}

}  // namespace detail

std::vector<RowSignature> row_signatures(FrameView frame) {
  std::vector<RowSignature> out(frame.height);
  if (frame.width == 0) return out;

  // Band k covers the columns [begin[k], end[k]); the last band takes the remainder of the row.
  const std::uint32_t band_width = std::max<std::uint32_t>(1, frame.width / kSignatureBands);
  std::array<std::uint32_t, kSignatureBands> begin{};
  std::array<std::uint32_t, kSignatureBands> end{};
  for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
    const std::uint64_t first = std::uint64_t{k} * band_width;
    const std::uint64_t last = k + 1 == kSignatureBands ? frame.width : first + band_width;
    begin[k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(first, frame.width));
    end[k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, frame.width));
  }

  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint8_t* row = frame.row(y);
    RowSignature& sig = out[y];
    for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
      const std::uint32_t count = end[k] - begin[k];
      if (count == 0) continue;  // an empty band holds 0
      const std::uint64_t sum = rgb_sum(row + std::size_t{begin[k]} * 4, count);
      sig.band[k] = static_cast<float>(sum) / static_cast<float>(count);
    }
  }
  return out;
}

double row_signature_diff(const std::vector<RowSignature>& a, const std::vector<RowSignature>& b,
                          std::size_t row) {
  return row_signature_diff(a.at(row), b.at(row));
}

double row_signature_diff(const RowSignature& p, const RowSignature& q) {
  double sum = 0.0;
  for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
    sum += static_cast<double>(std::fabs(p.band[k] - q.band[k]));
  }
  return sum / kPlainDiffScale;
}

OffsetResult find_scroll_offset(const std::vector<RowSignature>& prev, const std::vector<RowSignature>& cur,
                                std::uint32_t top_rows, std::uint32_t bottom_rows) {
  const std::uint64_t n = prev.size();
  if (cur.size() != n || n == 0) return OffsetResult::no_match();
  const std::uint64_t top = top_rows;
  if (top + bottom_rows >= n) return OffsetResult::no_movement();
  const std::uint64_t e = n - bottom_rows - top;  // band height

  const double still_total = detail::add_robust_diffs(prev.data() + top, cur.data() + top, e, 1, 0.0);
  if (normalised(still_total, e) < kNoMovementScore) return OffsetResult::no_movement();
  if (e < kMinBandRows) return OffsetResult::no_match();

  // score[s] for s in [2, max_shift]; every shift keeps at least 48 rows of overlap.
  const std::uint64_t max_shift = e - kMinOverlapRows;
  std::vector<double> score(max_shift + 1, 0.0);
  for (std::uint64_t s = 2; s <= max_shift; ++s) {
    // Every second row: i = 0, 2, 4, ... while i < e - s.
    const std::uint64_t sampled = (e - s + 1) / 2;
    const double total = detail::add_robust_diffs(prev.data() + top + s, cur.data() + top, sampled, 2, 0.0);
    score[s] = normalised(total, sampled);
  }

  std::uint64_t best = 2;
  for (std::uint64_t s = 3; s <= max_shift; ++s) {
    if (score[s] < score[best]) best = s;
  }
  const double m = score[best];
  if (m >= kWorstBestScore) return OffsetResult::no_match();

  const auto local_minimum = [&](std::uint64_t s) {
    const double below = s > 2 ? score[s - 1] : DBL_MAX;
    const double above = s < max_shift ? score[s + 1] : DBL_MAX;
    return below >= score[s] && above >= score[s];
  };
  double rival = DBL_MAX;
  for (std::uint64_t s = 2; s <= max_shift; ++s) {
    const std::uint64_t distance = s > best ? s - best : best - s;
    if (distance > kRivalMinDistance && local_minimum(s) && score[s] < rival) rival = score[s];
  }
  if (m >= kRivalIgnoredBelow && rival - m < kAmbiguityMargin) return OffsetResult::no_match();

  // Among fits within the tolerance of the best, the smallest shift wins.
  const double tolerance = m + kAmbiguityMargin;
  for (std::uint64_t s = 2; s <= max_shift; ++s) {
    if (score[s] <= tolerance && local_minimum(s)) return OffsetResult::match(static_cast<std::uint32_t>(s));
  }
  return OffsetResult::match(static_cast<std::uint32_t>(best));
}

}  // namespace morvane
