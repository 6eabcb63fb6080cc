#include "scroll/stitcher.hpp"

#include <algorithm>
#include <utility>

namespace morvane {
namespace {

constexpr double kStaticRowDiff = 0.01;  // a row that differs less than this between two frames does not scroll
constexpr std::uint32_t kMissesUntilLost = 4;
constexpr std::int64_t kMinPlacedRows = 48;  // rows a frame must share with its reference to be placed
// Address space reserved for a root image (not committed): the session's height limit with room for the
// last push and the footer, so that the image never has to move. A segment holds a few frames at most.
constexpr std::size_t kRootReservedRows = 32'768;
constexpr std::size_t kSegmentReservedFrames = kMissesUntilLost + 1;

struct StaticRows {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
};

// What a push knows of a frame's rows: the keys, and the signatures once a push asks for them.
struct FrameRows {
  FrameView pixels;
  std::vector<RowKey> keys;
  std::vector<RowSignature> signatures;  // of every row, or empty: not computed yet
  RgbaImage* owner = nullptr;            // holds `pixels` and may hand them to the stitcher as its reference

  std::vector<RowSignature>& all_signatures() {
    if (signatures.empty()) signatures = row_signatures(pixels);
    return signatures;
  }
  RowSignature signature(std::uint32_t y) const { return signature_of(signatures, pixels, y); }

  // Signatures are per row, so one row's is the one the whole frame's list would hold.
  static RowSignature signature_of(const std::vector<RowSignature>& all, FrameView pixels, std::uint32_t y) {
    if (!all.empty()) return all[y];
    return row_signatures(FrameView(pixels.row(y), pixels.width, 1)).front();
  }
};

// Keys and signatures in blocks of rows small enough to stay in the processor's cache between the two
// passes: the frame is read from memory once.
FrameRows rows_of(FrameView frame) {
  constexpr std::size_t kBlockBytes = 128 * 1024;
  const auto block_rows =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, frame.row_bytes())));
  FrameRows rows;
  rows.pixels = frame;
  rows.signatures.reserve(frame.height);
  rows.keys.reserve(frame.height);
  for (std::uint32_t y = 0; y < frame.height; y += block_rows) {
    const FrameView block(frame.row(y), frame.width, std::min(block_rows, frame.height - y));
    const std::vector<RowSignature> signatures = row_signatures(block);
    const std::vector<RowKey> keys = row_keys(block);
    rows.signatures.insert(rows.signatures.end(), signatures.begin(), signatures.end());
    rows.keys.insert(rows.keys.end(), keys.begin(), keys.end());
  }
  return rows;
}

// A segment frame is the top rows of the frame, so its rows are the first entries of the frame's. A segment
// keeps its frames' signatures, never their pixels.
FrameRows top_rows(FrameRows& rows, FrameView top) {
  const std::vector<RowSignature>& signatures = rows.all_signatures();
  return {top,
          {rows.keys.begin(), rows.keys.begin() + top.height},
          {signatures.begin(), signatures.begin() + top.height}};
}

// The reference's signature of row y.
RowSignature reference_signature(const ScrollStitcher& st, std::uint32_t y) {
  return FrameRows::signature_of(st.prev_signatures, FrameView(st.reference_frame), y);
}

const std::vector<RowSignature>& reference_signatures(ScrollStitcher& st) {
  if (st.prev_signatures.empty()) st.prev_signatures = row_signatures(FrameView(st.reference_frame));
  return st.prev_signatures;
}

// The header counts from row 0 down, the footer from the last row up, never into the header. A frame in
// which every row is static tells nothing about either. A row is static when its key is unchanged, or, for a
// row that changed a little (a clock, a progress bar in a toolbar), when its signature barely moved.
StaticRows detect_static_rows(const ScrollStitcher& st, const FrameRows& cur) {
  StaticRows rows;
  if (st.prev_keys.size() != cur.keys.size() || cur.keys.empty()) return rows;
  const std::size_t n = cur.keys.size();
  const auto still = [&](std::size_t i) {
    const auto y = static_cast<std::uint32_t>(i);
    return st.prev_keys[i] == cur.keys[i] ||
           row_signature_diff(reference_signature(st, y), cur.signature(y)) < kStaticRowDiff;
  };
  std::size_t top = 0;
  while (top < n && still(top)) ++top;
  if (top == n) return rows;
  std::size_t bottom = 0;
  while (bottom < n - top && still(n - 1 - bottom)) ++bottom;
  rows.top = static_cast<std::uint32_t>(top);
  rows.bottom = static_cast<std::uint32_t>(bottom);
  return rows;
}

void append_frame_rows(ScrollStitcher& st, FrameView frame, const FrameRows& rows, std::int64_t first_row,
                       std::int64_t count) {
  if (count <= 0) return;
  st.image.append(frame.row(static_cast<std::uint32_t>(first_row)),
                  frame.row_bytes() * static_cast<std::size_t>(count));
  st.image_keys.insert(st.image_keys.end(), rows.keys.begin() + first_row, rows.keys.begin() + first_row + count);
  st.height += static_cast<std::uint32_t>(count);
}

void remove_last_rows(ScrollStitcher& st, std::int64_t count) {
  if (count <= 0) return;
  st.image.shrink_by(std::size_t{st.width} * 4 * static_cast<std::size_t>(count));
  st.image_keys.resize(st.image_keys.size() - static_cast<std::size_t>(count));
  st.height -= static_cast<std::uint32_t>(count);
}

void append_gap_marker(ScrollStitcher& st) {
  st.image.append_repeated(kGapMarkerRgba, 4, std::size_t{st.width} * kGapMarkerRows);
  st.image_keys.insert(st.image_keys.end(), kGapMarkerRows, kGapRowKey);
  st.height += kGapMarkerRows;
  st.skipped = true;
}

// What a segment collects: the frame without its footer, which the root keeps on its own.
FrameView segment_frame(const ScrollStitcher& st, FrameView frame) {
  if (st.footer_rows == 0 || st.footer_rows >= frame.height) return frame;
  return frame.top(frame.height - st.footer_rows);
}

void keep_footer(ScrollStitcher& st, FrameView frame) {
  const std::uint32_t rows = std::min(st.footer_rows, frame.height);
  const std::uint8_t* begin = frame.row(frame.height - rows);
  st.footer_pixels.assign(begin, begin + frame.row_bytes() * rows);
}

ScrollStitcher stitcher_from(FrameView first_frame, FrameRows rows, std::size_t reserved_rows) {
  ScrollStitcher st;
  st.image = GrowingBuffer(first_frame.row_bytes() * reserved_rows);
  st.width = first_frame.width;
  st.height = first_frame.height;
  st.first_frame_height = first_frame.height;
  st.tail_rows = first_frame.height;
  if (first_frame.byte_count() != 0) st.image.assign(first_frame.rgba, first_frame.byte_count());
  st.image_keys = rows.keys;
  st.prev_signatures = std::move(rows.all_signatures());
  st.prev_keys = std::move(rows.keys);
  return st;
}

std::unique_ptr<ScrollStitcher> segment_from(FrameView first_frame, FrameRows rows) {
  auto segment = std::make_unique<ScrollStitcher>(
      stitcher_from(first_frame, std::move(rows), kSegmentReservedFrames * first_frame.height));
  segment->footer_settled = true;
  segment->is_segment = true;
  segment->footer_rows = 0;
  return segment;
}

bool accepts(const ScrollStitcher& st, FrameView frame) {
  return frame.width == st.width && frame.height != 0 && frame.height == st.first_frame_height;
}

PushResult push_frame(ScrollStitcher& st, FrameView frame, FrameRows rows);

// The footer is settled at the first forward match even with rows still scrolled back: waiting for a zero
// backlog would let that crossing append footer rows as content.
void settle_footer(ScrollStitcher& st, StaticRows detected) {
  if (st.footer_settled) return;
  st.footer_settled = true;
  if (detected.bottom == 0) return;
  // The first frame's footer went into the image whole; it comes back once, at the end.
  if (st.height >= detected.bottom) {
    remove_last_rows(st, detected.bottom);
    st.tail_rows = st.tail_rows > detected.bottom ? st.tail_rows - detected.bottom : 0;
  }
  st.footer_rows = detected.bottom;
}

// The rows joined at a lost track are kept once the view scrolls on from them.
void confirm_join(ScrollStitcher& st) {
  st.join_unconfirmed = false;
  st.moved = true;
}

// A bar that stays at the bottom once the page scrolls (a sticky footer that appears late): the rows it
// added at the end of the image when it came in are dropped, and it is kept as the footer from then on.
void grow_footer(ScrollStitcher& st, std::uint32_t rows) {
  const std::uint32_t added = rows - st.footer_rows;
  if (st.tail_rows < added) return;
  remove_last_rows(st, added);
  st.tail_rows -= added;
  st.footer_rows = rows;
}

// A frame whose signatures no push has asked for is kept whole, when its owner lets it go, so that they can
// be computed later if a push needs them; the owner gets the buffer of the reference before.
void accept_reference(ScrollStitcher& st, FrameRows rows) {
  if (rows.owner != nullptr && rows.signatures.empty()) {
    std::swap(*rows.owner, st.reference_frame);
    st.prev_signatures.clear();
  } else {
    st.prev_signatures = std::move(rows.all_signatures());
  }
  st.prev_keys = std::move(rows.keys);
  st.misses = 0;
}

// Re-takes the rows of the last appends from this frame, below `top`, with g new rows at its bottom, so that
// the newest rows of the scrolling band come from a frame that showed the page whole. Rows this frame shows
// as the image holds them stay in place; from the first that differs on, they are taken again. After an
// exact match that leaves only the g new rows to copy.
void retake_tail(ScrollStitcher& st, FrameView frame, const FrameRows& rows, std::int64_t top, std::int64_t bottom,
                 std::int64_t g) {
  const std::int64_t k = std::min<std::int64_t>(std::max<std::int64_t>(0, bottom - top), st.tail_rows);
  const std::int64_t r = std::max<std::int64_t>(0, k - g);
  const RowKey* held = st.image_keys.data() + (st.height - r);
  const RowKey* shown = rows.keys.data() + (bottom - g - r);
  std::int64_t same = 0;
  while (same < r && held[same] == shown[same]) ++same;
  remove_last_rows(st, r - same);
  append_frame_rows(st, frame, rows, bottom - g - (r - same), g + (r - same));
  st.tail_rows = static_cast<std::uint32_t>(g + r);
}

// `fresh_top` is the first frame row from which the frame showed what the reference showed at this shift:
// rows above it (a bar that appeared over the content as the page scrolled, whatever blank rows of it match
// blank rows of the page) are not taken into the image. Without `retake` (rows below it differed: a frame
// drawn while the page moved, whose text lines sit a row apart, a caret) only its g new rows are appended,
// and the rows it showed otherwise stay for a later frame to re-take.
PushResult append_matched(ScrollStitcher& st, FrameView frame, FrameRows rows, std::uint32_t shift,
                          StaticRows detected, std::uint32_t fresh_top, bool retake) {
  st.segment.reset();
  confirm_join(st);
  settle_footer(st, detected);
  if (st.footer_rows != 0) keep_footer(st, frame);

  const std::int64_t g = shift;
  const std::int64_t bottom = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
  const std::int64_t top = std::max<std::int64_t>(detected.top, fresh_top);
  if (st.backlog != 0) {
    if (g <= st.backlog) {
      st.backlog -= shift;
    } else {
      const std::int64_t count = g - st.backlog;
      append_frame_rows(st, frame, rows, bottom - count, count);
      st.tail_rows = static_cast<std::uint32_t>(count);
      st.backlog = 0;
    }
  } else if (retake) {
    retake_tail(st, frame, rows, top, bottom, g);
  } else {
    append_frame_rows(st, frame, rows, bottom - g, g);
    st.tail_rows = static_cast<std::uint32_t>(
        std::min<std::int64_t>(std::int64_t{st.tail_rows} + g, std::max<std::int64_t>(g, bottom - top)));
  }
  accept_reference(st, std::move(rows));
  return PushResult::kAppended;
}

PushResult scrolled_back(ScrollStitcher& st, FrameRows rows, std::uint32_t shift) {
  st.segment.reset();
  confirm_join(st);
  // Every row scrolled back has to be scrolled past again, also beyond the top of the image: capped at the
  // image's height, scrolling up further than that appended the difference twice on the way down.
  st.backlog = static_cast<std::uint32_t>(std::min<std::uint64_t>(UINT32_MAX, std::uint64_t{st.backlog} + shift));
  st.tail_rows = 0;
  accept_reference(st, std::move(rows));
  return PushResult::kScrolledBack;
}

PushResult no_movement(ScrollStitcher& st) {
  st.misses = 0;
  st.segment.reset();
  return PushResult::kNoMovement;
}

// The same frame again: the page is at rest, drawn whole, and the rows of the last appends are re-taken from
// it (those a frame drawn while it moved showed a row apart).
PushResult at_rest(ScrollStitcher& st, FrameView frame, const FrameRows& rows, StaticRows detected) {
  if (st.backlog == 0 && !st.behind_gap && st.tail_rows != 0 && st.image_keys.size() == st.height) {
    const std::int64_t bottom = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
    retake_tail(st, frame, rows, detected.top, bottom, 0);
  }
  return no_movement(st);
}

// Where the frame's band lies in the image rows [from, to).
KeyPlacement place_band(const ScrollStitcher& st, const FrameRows& rows, std::int64_t top, std::int64_t band,
                        std::int64_t from, std::int64_t to) {
  const std::int64_t n = to - from;
  KeyPlacement placed = place_rows(st.image_keys.data() + from, static_cast<std::size_t>(n), rows.keys.data() + top,
                                   static_cast<std::size_t>(band), -(band - kMinPlacedRows), n - kMinPlacedRows,
                                   n - band, false);
  placed.position += from;
  return placed;
}

// The first image row after the last gap marker; 0 without one.
std::int64_t after_last_gap(const ScrollStitcher& st) {
  return st.image_keys.rend() - std::find(st.image_keys.rbegin(), st.image_keys.rend(), kGapRowKey);
}

// A frame that does not continue the last one, looked for in everything stitched so far: the view may have
// been scrolled back over rows already taken, or by more than a frame between two grabs and back. Found, it
// becomes the reference, and only the rows it shows beyond the image are appended. Found in the rows before
// a lost track's join that nothing has continued since, the join goes: it held frames that were never the
// page (a window passing over it, a grab of a screen not yet repainted) or that come again in order.
// `continued`: the frame continued the last one, and the view is behind a gap, so only the rows after the
// last gap can tell where it is now.
// The join of the last lost track goes with its gap markers.
void drop_join(ScrollStitcher& st) {
  remove_last_rows(st, std::int64_t{st.height} - st.height_before_join);
  st.skipped = st.skipped_before_join;
  st.join_behind = false;
}

// The frame's band lies at `placed` in the image: only the rows it shows past the image's end are appended,
// rows above it count as scrolled back.
PushResult place_at(ScrollStitcher& st, FrameView frame, FrameRows rows, std::int64_t bottom, std::int64_t band,
                    const KeyPlacement& placed) {
  confirm_join(st);
  const std::int64_t rows_in_image = st.height;

  st.segment.reset();
  if (st.footer_rows != 0) keep_footer(st, frame);
  const std::int64_t frame_end = placed.position + band;
  const std::int64_t beyond = frame_end - rows_in_image;  // rows this frame shows past the image
  // Found above a gap marker, the view is further from the image's end than the rows between them.
  st.behind_gap =
      beyond < 0 && std::find(st.image_keys.begin() + frame_end, st.image_keys.end(), kGapRowKey) != st.image_keys.end();
  PushResult out = PushResult::kScrolledBack;
  if (beyond > 0) {
    append_frame_rows(st, frame, rows, bottom - beyond, beyond);
    st.tail_rows = static_cast<std::uint32_t>(beyond);
    st.backlog = 0;
    out = PushResult::kAppended;
  } else {
    st.tail_rows = 0;
    st.backlog = st.behind_gap ? 0 : static_cast<std::uint32_t>(-beyond);
  }
  accept_reference(st, std::move(rows));
  return out;
}

bool place_in_image(ScrollStitcher& st, FrameView frame, FrameRows& rows, StaticRows detected, bool continued,
                    PushResult& out) {
  const std::int64_t top = detected.top;
  const std::int64_t bottom = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
  const std::int64_t band = bottom - top;
  if (band < kMinPlacedRows || st.image_keys.size() != st.height) return false;
  KeyPlacement placed;
  if (st.behind_gap) placed = place_band(st, rows, top, band, after_last_gap(st), st.height);
  if (!placed.found && continued) return false;
  if (!placed.found && (st.join_unconfirmed || st.join_behind)) {
    placed = place_band(st, rows, top, band, 0, st.height_before_join);
    if (placed.found) drop_join(st);
  }
  if (!placed.found) placed = place_band(st, rows, top, band, 0, st.height);
  if (!placed.found) return false;
  out = place_at(st, frame, std::move(rows), bottom, band, placed);
  return true;
}

// A frame that moved on from the rows joined while the view was above the image's end, looked for where a
// run of rows held before the join begins (the image's top, the end of each gap marker): a frame scrolling
// down into such a run overlaps its first rows, within a band's height or two, one push or the next.
bool meets_held_rows(ScrollStitcher& st, FrameView frame, FrameRows& rows, StaticRows detected, PushResult& out) {
  const std::int64_t top = detected.top;
  const std::int64_t bottom = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
  const std::int64_t band = bottom - top;
  const std::int64_t held = st.height_before_join;
  if (band < kMinPlacedRows || st.image_keys.size() != st.height) return false;
  const auto held_end = st.image_keys.begin() + held;
  auto run = st.image_keys.begin();
  for (;;) {
    const std::int64_t start = run - st.image_keys.begin();
    const KeyPlacement placed = place_band(st, rows, top, band, start, std::min(held, start + 2 * band));
    if (placed.found) {
      drop_join(st);
      out = place_at(st, frame, std::move(rows), bottom, band, placed);
      return true;
    }
    const auto gap = std::find(run, held_end, kGapRowKey);
    run = std::find_if(gap, held_end, [](RowKey key) { return key != kGapRowKey; });
    if (run == held_end) return false;
  }
}

// A frame that moved on from the last one while the view is behind a gap: nothing is appended until a frame
// is found in the rows after the last gap, which tells how far the view is from the image's end again.
PushResult moved_behind_gap(ScrollStitcher& st, FrameView frame, FrameRows rows, StaticRows detected) {
  PushResult out = PushResult::kScrolledBack;
  if (place_in_image(st, frame, rows, detected, true, out)) return out;
  st.segment.reset();
  accept_reference(st, std::move(rows));
  return PushResult::kScrolledBack;
}

// The track is lost before anything continued the first frame: that frame was most likely not the page (the
// screen under the selection overlay before it repainted), and the capture starts again from what came
// after it, without a gap.
PushResult start_over(ScrollStitcher& st, FrameView frame, FrameRows rows) {
  std::unique_ptr<ScrollStitcher> segment = std::move(st.segment);
  const bool joined = segment && accepts(*segment, frame) && [&] {
    const PushResult last = push_frame(*segment, frame, top_rows(rows, frame));
    return last == PushResult::kAppended || last == PushResult::kNoMovement;
  }();
  st.image.clear();
  st.image_keys.clear();
  st.height = 0;
  if (joined) {
    st.image.append(segment->image.data(), segment->image.size());
    st.image_keys = std::move(segment->image_keys);
    st.height = segment->height;
    st.tail_rows = segment->tail_rows;
  } else {
    append_frame_rows(st, frame, rows, 0, frame.height);
    st.tail_rows = frame.height;
  }
  st.backlog = 0;
  accept_reference(st, std::move(rows));
  return PushResult::kTrackingLost;
}

PushResult lose_tracking(ScrollStitcher& st, FrameView frame, FrameRows rows) {
  if (!st.moved && !st.is_segment) return start_over(st, frame, std::move(rows));
  st.join_behind = st.backlog != 0 || st.behind_gap;
  st.join_unconfirmed = true;
  st.skipped_before_join = st.skipped;
  st.height_before_join = st.height;
  append_gap_marker(st);
  if (st.footer_rows != 0) keep_footer(st, frame);
  const FrameView collected = segment_frame(st, frame);

  bool joined = false;
  if (std::unique_ptr<ScrollStitcher> segment = std::move(st.segment)) {
    const PushResult last = accepts(*segment, collected) ? push_frame(*segment, collected, top_rows(rows, collected))
                                                         : PushResult::kNoMatchYet;
    st.image.append(segment->image.data(), segment->image.size());
    st.image_keys.insert(st.image_keys.end(), segment->image_keys.begin(), segment->image_keys.end());
    st.height += segment->height;
    st.tail_rows = segment->tail_rows;
    joined = last == PushResult::kAppended || last == PushResult::kNoMovement;
  }
  if (!joined) {
    append_gap_marker(st);
    const std::int64_t count = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
    append_frame_rows(st, frame, rows, 0, count);
    st.tail_rows = static_cast<std::uint32_t>(count);
  }
  st.backlog = 0;
  st.behind_gap = false;
  accept_reference(st, std::move(rows));
  return PushResult::kTrackingLost;
}

PushResult push_frame(ScrollStitcher& st, FrameView frame, FrameRows rows) {
  StaticRows detected = detect_static_rows(st, rows);
  const std::uint32_t static_bottom = detected.bottom;
  if (st.footer_settled) detected.bottom = st.footer_rows;

  // Exact stage: the shift at which the rows between the static bars agree key for key (a few may differ: a
  // bar that appeared, a caret), preferred to every averaged fit.
  const std::uint32_t n = frame.height;
  if (detected.top + detected.bottom < n && st.prev_keys.size() == n) {
    const RowKey* prev = st.prev_keys.data() + detected.top;
    const RowKey* cur = rows.keys.data() + detected.top;
    const std::int64_t band = n - detected.top - detected.bottom;
    const auto band_rows = static_cast<std::uint32_t>(band);
    const std::uint32_t still = count_mismatches(prev, band_rows, cur, band_rows, 0, band_rows);
    if (still == 0) return at_rest(st, frame, rows, detected);
    const KeyPlacement fit = place_rows(prev, band_rows, cur, band_rows, -(band - kMinPlacedRows),
                                        band - kMinPlacedRows, 0, true);
    if (fit.found && fit.mismatches < still) {
      PushResult met = PushResult::kNoMatchYet;
      if (fit.position > 0 && st.join_behind && meets_held_rows(st, frame, rows, detected, met)) return met;
      if (st.behind_gap) return moved_behind_gap(st, frame, std::move(rows), detected);
      if (fit.position > 0) {
        if (!st.is_segment && st.footer_settled && st.backlog == 0 && static_bottom > st.footer_rows &&
            static_bottom <= n / 3) {
          grow_footer(st, static_bottom);
          detected.bottom = st.footer_rows;
        }
        return append_matched(st, frame, std::move(rows), static_cast<std::uint32_t>(fit.position), detected,
                              detected.top + fit.fresh_from, fit.changed == 0);
      }
      return scrolled_back(st, std::move(rows), static_cast<std::uint32_t>(-fit.position));
    }
    if (still <= placement_tolerance(band_rows)) return no_movement(st);
  }

  PushResult placed = PushResult::kNoMatchYet;
  if (place_in_image(st, frame, rows, detected, false, placed)) return placed;

  // Coarse stage, for content that changed as it scrolled: the band signatures.
  const OffsetResult forward =
      find_scroll_offset(reference_signatures(st), rows.all_signatures(), detected.top, detected.bottom);
  if (forward.kind == OffsetResult::Kind::kMatch) {
    if (st.join_behind && meets_held_rows(st, frame, rows, detected, placed)) return placed;
    if (st.behind_gap) return moved_behind_gap(st, frame, std::move(rows), detected);
    return append_matched(st, frame, std::move(rows), forward.shift, detected, detected.top, true);
  }
  if (forward.kind == OffsetResult::Kind::kNoMovement) return no_movement(st);
  const OffsetResult backward =
      find_scroll_offset(rows.all_signatures(), reference_signatures(st), detected.top, detected.bottom);
  if (backward.kind == OffsetResult::Kind::kMatch) {
    if (st.behind_gap) return moved_behind_gap(st, frame, std::move(rows), detected);
    return scrolled_back(st, std::move(rows), backward.shift);
  }

  ++st.misses;
  if (st.misses < kMissesUntilLost) {
    const FrameView collected = segment_frame(st, frame);
    if (!st.segment) {
      st.segment = segment_from(collected, top_rows(rows, collected));
    } else if (accepts(*st.segment, collected)) {
      (void)push_frame(*st.segment, collected, top_rows(rows, collected));
    }
    return PushResult::kNoMatchYet;
  }
  return lose_tracking(st, frame, std::move(rows));
}

}  // namespace

ScrollStitcher stitcher_init(FrameView first_frame) {
  const std::size_t reserved_rows = kRootReservedRows + 2 * std::size_t{first_frame.height};
  return stitcher_from(first_frame, rows_of(first_frame), reserved_rows);
}

std::unique_ptr<ScrollStitcher> stitcher_new(FrameView first_frame) {
  return segment_from(first_frame, rows_of(first_frame));
}

PushResult stitcher_push_frame(ScrollStitcher& st, FrameView frame) {
  // A frame of another size would break the row arithmetic and the footer kept for the finish.
  if (!accepts(st, frame)) return PushResult::kNoMatchYet;
  return push_frame(st, frame, rows_of(frame));
}

PushResult stitcher_take_frame(ScrollStitcher& st, RgbaImage& frame) {
  const FrameView view(frame);
  if (!accepts(st, view)) return PushResult::kNoMatchYet;
  FrameRows rows;
  rows.pixels = view;
  rows.keys = row_keys(view);
  rows.owner = &frame;
  return push_frame(st, view, std::move(rows));
}

StitchedImage stitcher_finish(ScrollStitcher stitcher) {
  StitchedImage out;
  out.width = stitcher.width;
  out.height = stitcher.height;
  out.pixels = std::move(stitcher.image);
  // Only the footer rows actually held are added, so the height always matches the pixels.
  const std::size_t row_bytes = std::size_t{stitcher.width} * 4;
  if (stitcher.footer_rows != 0 && row_bytes != 0) {
    const std::size_t held_rows = stitcher.footer_pixels.size() / row_bytes;
    out.pixels.append(stitcher.footer_pixels.data(), held_rows * row_bytes);
    out.height += static_cast<std::uint32_t>(held_rows);
  }
  return out;
}

}  // namespace morvane
