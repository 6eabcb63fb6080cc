#include "scroll/row_keys.hpp"

#include <algorithm>
#include <cstring>

#include "scroll/row_signature.hpp"

namespace morvane {
namespace {

constexpr std::uint32_t kMinOverlapRows = 48;
constexpr std::uint32_t kMinTellingRows = 8;
constexpr std::uint64_t kRgbMask = 0x00FFFFFF00FFFFFFULL;  // two pixels, alpha dropped
constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;

inline std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w & kRgbMask;
}

inline std::uint64_t step(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * kMul;
  return h ^ (h >> 29);
}

inline std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// Four independent lanes over two pixels each, so the multiplies overlap.
RowKey hash_row(const std::uint8_t* px, std::uint32_t columns) {
  const std::size_t bytes = std::size_t{columns} * 4;
  std::uint64_t h0 = 0x243F6A8885A308D3ULL, h1 = 0x13198A2E03707344ULL, h2 = 0xA4093822299F31D0ULL,
                h3 = 0x082EFA98EC4E6C89ULL;
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    h0 = step(h0, load_word(px + i));
    h1 = step(h1, load_word(px + i + 8));
    h2 = step(h2, load_word(px + i + 16));
    h3 = step(h3, load_word(px + i + 24));
  }
  for (; i + 8 <= bytes; i += 8) h0 = step(h0, load_word(px + i));
  if (i < bytes) {
    std::uint32_t last;
    std::memcpy(&last, px + i, sizeof last);
    h1 = step(h1, (last & 0x00FFFFFFU) | (std::uint64_t{1} << 40));
  }
  std::uint64_t h = h0 ^ rotl(h1, 17) ^ rotl(h2, 31) ^ rotl(h3, 47) ^ bytes;
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 33);
}

}  // namespace

std::vector<RowKey> row_keys(FrameView frame) {
  std::vector<RowKey> out(frame.height);
  // The columns of bands 0 to 10: everything but the right edge, where a scroll bar lives.
  const std::uint32_t band_width = std::max<std::uint32_t>(1, frame.width / kSignatureBands);
  const std::uint32_t columns = std::min(frame.width, band_width * (kSignatureBands - 1));
  for (std::uint32_t y = 0; y < frame.height; ++y) out[y] = hash_row(frame.row(y), columns);
  return out;
}

std::uint32_t placement_tolerance(std::uint32_t overlap_rows) { return overlap_rows / 4; }

std::uint32_t count_mismatches(const RowKey* ref, std::size_t ref_rows, const RowKey* cur, std::size_t cur_rows,
                               std::int64_t position, std::uint32_t limit) {
  const std::int64_t begin = std::max<std::int64_t>(0, -position);
  const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(cur_rows),
                                                  static_cast<std::int64_t>(ref_rows) - position);
  std::uint32_t mismatches = 0;
  for (std::int64_t i = begin; i < end; ++i) {
    if (cur[i] != ref[i + position] && ++mismatches > limit) break;
  }
  return mismatches;
}

KeyPlacement place_rows(const RowKey* ref, std::size_t ref_rows, const RowKey* cur, std::size_t cur_rows,
                        std::int64_t lo, std::int64_t hi, std::int64_t prefer, bool skip_zero) {
  KeyPlacement best;
  const auto distance = [prefer](std::int64_t p) { return p > prefer ? p - prefer : prefer - p; };
  // Outwards from the preferred position, where the fit usually is: once a good fit is found, every worse
  // position is left at its first differing rows. The best is the same in any order.
  const std::int64_t start = std::clamp(prefer, lo, hi);
  const std::int64_t positions = hi < lo ? 0 : hi - lo + 1;
  std::int64_t below = start - 1;
  std::int64_t above = start;
  for (std::int64_t visited = 0; visited < positions; ++visited) {
    const bool take_above = above <= hi && (below < lo || above - prefer <= prefer - below);
    const std::int64_t p = take_above ? above++ : below--;
    if (skip_zero && p == 0) continue;
    const std::int64_t begin = std::max<std::int64_t>(0, -p);
    const std::int64_t end =
        std::min<std::int64_t>(static_cast<std::int64_t>(cur_rows), static_cast<std::int64_t>(ref_rows) - p);
    if (end - begin < kMinOverlapRows) continue;
    const auto overlap = static_cast<std::uint32_t>(end - begin);
    // Positions worse than the best so far are left as soon as they fall behind it.
    std::uint32_t limit = placement_tolerance(overlap);
    if (best.found) limit = std::min(limit, best.mismatches);
    std::uint32_t mismatches = 0;
    std::uint32_t telling = 0;
    // The first run of equal rows that shows something (two rows that differ from the rows above them).
    std::int64_t fresh_from = -1;
    std::int64_t run_start = begin;
    std::uint32_t run_telling = 0;
    std::uint32_t above_fresh = 0;  // mismatches before the run that sets fresh_from
    for (std::int64_t i = begin; i < end; ++i) {
      if (cur[i] != ref[i + p]) {
        if (++mismatches > limit) break;
        run_start = i + 1;
        run_telling = 0;
        continue;
      }
      if (i > 0 && cur[i] != cur[i - 1]) {
        ++telling;
        if (++run_telling == 2 && fresh_from < 0) {
          fresh_from = run_start;
          above_fresh = mismatches;
        }
      }
    }
    if (fresh_from < 0) {
      fresh_from = end;
      above_fresh = mismatches;
    }
    if (mismatches > limit || telling < kMinTellingRows) continue;
    if (best.found &&
        (mismatches > best.mismatches ||
         (mismatches == best.mismatches &&
          (distance(p) > distance(best.position) || (distance(p) == distance(best.position) && p > best.position))))) {
      continue;
    }
    best = {true, p, overlap, mismatches, static_cast<std::uint32_t>(fresh_from), mismatches - above_fresh};
  }
  return best;
}

}  // namespace morvane
