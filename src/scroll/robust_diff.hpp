#pragma once
// The row difference the overlap search scores alignments with, exposed for its tests.
#include <cstdint>

#include "scroll/row_signature.hpp"

namespace morvane::detail {

// Sum of the twelve band differences of p and q, each taken in single precision and widened, added in band
// order, minus the largest of them.
double robust_row_diff(const RowSignature& p, const RowSignature& q);

// Adds to `total`, in row order, robust_row_diff(p[j * stride], q[j * stride]) for j < count; the same
// values as that scalar loop, bit for bit.
double add_robust_diffs(const RowSignature* p, const RowSignature* q, std::uint64_t count, std::uint64_t stride,
                        double total);

}  // namespace morvane::detail
