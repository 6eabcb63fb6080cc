#include "scroll/row_signature.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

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

// Sum of the eleven smallest band differences: a change confined to one band (a cursor, a scroll bar)
// does not count against an alignment.
inline double robust_row_diff(const RowSignature& p, const RowSignature& q) {
  double sum = 0.0;
  double largest = 0.0;
  for (std::uint32_t k = 0; k < kSignatureBands; ++k) {
    const double d = static_cast<double>(std::fabs(p.band[k] - q.band[k]));
    sum += d;
    largest = d > largest ? d : largest;
  }
  return sum - largest;
}

double normalised(double total, std::uint64_t rows) {
  return total / (static_cast<double>(11 * rows) * kChannelSum);
}

}  // namespace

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
      std::uint64_t sum = 0;
      for (std::uint32_t x = begin[k]; x < end[k]; ++x) {
        const std::uint8_t* px = row + std::size_t{x} * 4;
        sum += std::uint32_t{px[0]} + px[1] + px[2];
      }
      sig.band[k] = static_cast<float>(sum) / static_cast<float>(count);
    }
  }
  return out;
}

double row_signature_diff(const std::vector<RowSignature>& a, const std::vector<RowSignature>& b,
                          std::size_t row) {
  const RowSignature& p = a.at(row);
  const RowSignature& q = b.at(row);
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

  double still_total = 0.0;
  for (std::uint64_t i = top; i < top + e; ++i) still_total += robust_row_diff(prev[i], cur[i]);
  if (normalised(still_total, e) < kNoMovementScore) return OffsetResult::no_movement();
  if (e < kMinBandRows) return OffsetResult::no_match();

  // score[s] for s in [2, max_shift]; every shift keeps at least 48 rows of overlap.
  const std::uint64_t max_shift = e - kMinOverlapRows;
  std::vector<double> score(max_shift + 1, 0.0);
  for (std::uint64_t s = 2; s <= max_shift; ++s) {
    double total = 0.0;
    std::uint64_t sampled = 0;
    const RowSignature* p = prev.data() + top + s;
    const RowSignature* q = cur.data() + top;
    for (std::uint64_t i = 0; i < e - s; i += 2) {
      total += robust_row_diff(p[i], q[i]);
      ++sampled;
    }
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
