#pragma once
// Exact row identities of a scrolling region and the search for where one run of rows lies in another.
// Real frames of a scrolled view are exact copies of each other at a whole-row shift, so two rows that show
// the same content have the same key; comparing keys finds the shift at which the frames agree row for row,
// where averaged signatures of evenly spaced text lines agree almost as well a line or a row away.
#include <cstdint>
#include <vector>

#include "scroll/frame.hpp"

namespace morvane {

using RowKey = std::uint64_t;

// The key the stitcher gives its gap marker rows: no frame row is placed against them.
inline constexpr RowKey kGapRowKey = 0x6761702d6d61726bULL;

// One key per pixel row: a 64-bit hash of R, G, B of the row's columns left of its twelfth band (the
// signatures' band layout), so that a scroll bar moving at the right edge does not make a row differ.
// Alpha is ignored.
std::vector<RowKey> row_keys(FrameView frame);

struct KeyPlacement {
  bool found = false;
  std::int64_t position = 0;     // cur row i shows reference row position + i
  std::uint32_t overlap = 0;     // rows of cur that have a reference row at that position
  std::uint32_t mismatches = 0;  // rows of the overlap whose keys differ
  // The first row of cur in the first run of rows equal to their reference rows in which two rows differ
  // from the row above them: rows above it may be a bar that came over the content, its blank rows matching
  // blank rows of the page.
  std::uint32_t fresh_from = 0;
  std::uint32_t changed = 0;  // rows from fresh_from on that differ
};

// The rows of a placement that may differ: a bar that appeared over the content, a caret, a changed
// element. More than this and the position is no placement at all.
std::uint32_t placement_tolerance(std::uint32_t overlap_rows);

// Mismatching rows of cur against ref at `position` (cur row i against ref row position + i) over their
// overlap, counting no further than `limit`.
std::uint32_t count_mismatches(const RowKey* ref, std::size_t ref_rows, const RowKey* cur, std::size_t cur_rows,
                               std::int64_t position, std::uint32_t limit);

// The position in [lo, hi] (0 excluded when skip_zero) where cur lies in ref with the fewest differing rows,
// ties going to the position nearest `prefer`, then to the lower one. A position qualifies with an overlap
// of at least 48 rows, at most placement_tolerance(overlap) differing rows and at least 8 equal rows that
// differ from the row above them: a run of blank rows alone places nothing.
KeyPlacement place_rows(const RowKey* ref, std::size_t ref_rows, const RowKey* cur, std::size_t cur_rows,
                        std::int64_t lo, std::int64_t hi, std::int64_t prefer, bool skip_zero);

}  // namespace morvane
