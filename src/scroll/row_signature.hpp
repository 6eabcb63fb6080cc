#pragma once
// Row fingerprints of a scrolling region and the search for how far its content moved between two frames.
// Pure functions; every float step and summation order is fixed, because the scores are compared against
// thresholds and a reordered sum could move a borderline frame to the other side.
#include <array>
#include <cstdint>
#include <vector>

#include "scroll/frame.hpp"

namespace morvane {

inline constexpr std::uint32_t kSignatureBands = 12;

// Mean of R + G + B (0..765) over each of twelve vertical bands of one pixel row; band 0 is the leftmost.
struct RowSignature {
  std::array<float, kSignatureBands> band{};
};

struct OffsetResult {
  enum class Kind { kMatch = 1, kNoMovement, kNoMatch };
  Kind kind = Kind::kNoMatch;
  std::uint32_t shift = 0;  // rows the content moved up (the view scrolled down); only for kMatch, >= 2

  static OffsetResult match(std::uint32_t shift_rows) { return {Kind::kMatch, shift_rows}; }
  static OffsetResult no_movement() { return {Kind::kNoMovement, 0}; }
  static OffsetResult no_match() { return {Kind::kNoMatch, 0}; }
  bool operator==(const OffsetResult&) const = default;
};

// One signature per pixel row, in row order. Alpha is ignored.
std::vector<RowSignature> row_signatures(FrameView frame);

// Plain difference of two signatures, in 0..1 (sum of band differences / 9180).
double row_signature_diff(const RowSignature& a, const RowSignature& b);
// The same for the signatures at `row` of both lists. `row` must be valid in both lists.
double row_signature_diff(const std::vector<RowSignature>& a, const std::vector<RowSignature>& b,
                          std::size_t row);

// The shift s that makes row r + s of `prev` show what row r of `cur` shows over the rows
// [top_rows, n - bottom_rows); kNoMovement when nothing moved, kNoMatch when the evidence is weak or
// ambiguous. With the lists exchanged it detects scrolling up.
OffsetResult find_scroll_offset(const std::vector<RowSignature>& prev, const std::vector<RowSignature>& cur,
                                std::uint32_t top_rows, std::uint32_t bottom_rows);

}  // namespace morvane
