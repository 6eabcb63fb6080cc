#include "scroll/stitcher.hpp"

#include <algorithm>
#include <utility>

namespace morvane {
namespace {

constexpr double kStaticRowDiff = 0.01;  // a row that differs less than this between two frames does not scroll
constexpr std::uint32_t kMissesUntilLost = 4;
// Address space reserved for a root image (not committed): the session's height limit with room for the
// last push and the footer, so that the image never has to move. A segment holds a few frames at most.
constexpr std::size_t kRootReservedRows = 32'768;
constexpr std::size_t kSegmentReservedFrames = kMissesUntilLost + 1;

struct StaticRows {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
};

// The header counts from row 0 down, the footer from the last row up, never into the header. A frame in
// which every row is static tells nothing about either.
StaticRows detect_static_rows(const std::vector<RowSignature>& prev, const std::vector<RowSignature>& cur) {
  StaticRows rows;
  if (prev.size() != cur.size() || cur.empty()) return rows;
  const std::size_t n = cur.size();
  std::size_t top = 0;
  while (top < n && row_signature_diff(prev, cur, top) < kStaticRowDiff) ++top;
  if (top == n) return rows;
  std::size_t bottom = 0;
  while (bottom < n - top && row_signature_diff(prev, cur, n - 1 - bottom) < kStaticRowDiff) ++bottom;
  rows.top = static_cast<std::uint32_t>(top);
  rows.bottom = static_cast<std::uint32_t>(bottom);
  return rows;
}

void append_frame_rows(ScrollStitcher& st, FrameView frame, std::int64_t first_row, std::int64_t count) {
  if (count <= 0) return;
  st.image.append(frame.row(static_cast<std::uint32_t>(first_row)),
                  frame.row_bytes() * static_cast<std::size_t>(count));
  st.height += static_cast<std::uint32_t>(count);
}

void remove_last_rows(ScrollStitcher& st, std::int64_t count) {
  if (count <= 0) return;
  st.image.shrink_by(std::size_t{st.width} * 4 * static_cast<std::size_t>(count));
  st.height -= static_cast<std::uint32_t>(count);
}

void append_gap_marker(ScrollStitcher& st) {
  st.image.append_repeated(kGapMarkerRgba, 4, std::size_t{st.width} * kGapMarkerRows);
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

ScrollStitcher stitcher_from(FrameView first_frame, std::vector<RowSignature> signatures,
                             std::size_t reserved_rows) {
  ScrollStitcher st;
  st.image = GrowingBuffer(first_frame.row_bytes() * reserved_rows);
  st.width = first_frame.width;
  st.height = first_frame.height;
  st.first_frame_height = first_frame.height;
  st.tail_rows = first_frame.height;
  if (first_frame.byte_count() != 0) st.image.assign(first_frame.rgba, first_frame.byte_count());
  st.prev_signatures = std::move(signatures);
  return st;
}

std::unique_ptr<ScrollStitcher> segment_from(FrameView first_frame, std::vector<RowSignature> signatures) {
  auto segment = std::make_unique<ScrollStitcher>(
      stitcher_from(first_frame, std::move(signatures), kSegmentReservedFrames * first_frame.height));
  segment->footer_settled = true;
  segment->footer_rows = 0;
  return segment;
}

bool accepts(const ScrollStitcher& st, FrameView frame) {
  return frame.width == st.width && frame.height != 0 && frame.height == st.first_frame_height;
}

// A segment frame is the top rows of the frame, so its signatures are the first entries of the frame's.
std::vector<RowSignature> top_signatures(const std::vector<RowSignature>& signatures, FrameView top_rows) {
  return {signatures.begin(), signatures.begin() + top_rows.height};
}

PushResult push_frame(ScrollStitcher& st, FrameView frame, std::vector<RowSignature> signatures);

PushResult append_matched(ScrollStitcher& st, FrameView frame, std::vector<RowSignature> signatures,
                          std::uint32_t shift, StaticRows detected) {
  st.misses = 0;
  st.segment.reset();

  // The footer is settled at the first forward match even with rows still scrolled back: waiting for a zero
  // backlog would let that crossing append footer rows as content.
  if (!st.footer_settled) {
    st.footer_settled = true;
    if (detected.bottom != 0) {
      // The first frame's footer went into the image whole; it comes back once, at the end.
      if (st.height >= detected.bottom) {
        remove_last_rows(st, detected.bottom);
        st.tail_rows = st.tail_rows > detected.bottom ? st.tail_rows - detected.bottom : 0;
      }
      st.footer_rows = detected.bottom;
    }
  }
  if (st.footer_rows != 0) keep_footer(st, frame);

  const std::int64_t g = shift;
  const std::int64_t bottom = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
  if (st.backlog != 0) {
    if (g <= st.backlog) {
      st.backlog -= shift;
    } else {
      const std::int64_t count = g - st.backlog;
      append_frame_rows(st, frame, bottom - count, count);
      st.tail_rows = static_cast<std::uint32_t>(count);
      st.backlog = 0;
    }
  } else {
    // Re-take the rows of the last append from this frame, so the newest rows of the scrolling band always
    // come from the newest frame.
    const std::int64_t k = std::min<std::int64_t>(std::max<std::int64_t>(0, bottom - detected.top), st.tail_rows);
    const std::int64_t r = std::max<std::int64_t>(0, k - g);
    remove_last_rows(st, r);
    append_frame_rows(st, frame, bottom - (g + r), g + r);
    st.tail_rows = static_cast<std::uint32_t>(g + r);
  }
  st.prev_signatures = std::move(signatures);
  return PushResult::kAppended;
}

PushResult lose_tracking(ScrollStitcher& st, FrameView frame, std::vector<RowSignature> signatures) {
  append_gap_marker(st);
  if (st.footer_rows != 0) keep_footer(st, frame);
  const FrameView collected = segment_frame(st, frame);

  bool joined = false;
  if (std::unique_ptr<ScrollStitcher> segment = std::move(st.segment)) {
    const PushResult last = accepts(*segment, collected)
                                ? push_frame(*segment, collected, top_signatures(signatures, collected))
                                : PushResult::kNoMatchYet;
    st.image.append(segment->image.data(), segment->image.size());
    st.height += segment->height;
    st.tail_rows = segment->tail_rows;
    joined = last == PushResult::kAppended || last == PushResult::kNoMovement;
  }
  if (!joined) {
    append_gap_marker(st);
    const std::int64_t rows = std::int64_t{frame.height} - std::min(st.footer_rows, frame.height);
    append_frame_rows(st, frame, 0, rows);
    st.tail_rows = static_cast<std::uint32_t>(rows);
  }
  st.backlog = 0;
  st.prev_signatures = std::move(signatures);
  st.misses = 0;
  return PushResult::kTrackingLost;
}

PushResult push_frame(ScrollStitcher& st, FrameView frame, std::vector<RowSignature> signatures) {
  StaticRows detected = detect_static_rows(st.prev_signatures, signatures);
  if (st.footer_settled) detected.bottom = st.footer_rows;

  const OffsetResult forward = find_scroll_offset(st.prev_signatures, signatures, detected.top, detected.bottom);
  if (forward.kind == OffsetResult::Kind::kMatch) {
    return append_matched(st, frame, std::move(signatures), forward.shift, detected);
  }
  if (forward.kind == OffsetResult::Kind::kNoMovement) {
    st.misses = 0;
    st.segment.reset();
    return PushResult::kNoMovement;
  }

  const OffsetResult backward = find_scroll_offset(signatures, st.prev_signatures, detected.top, detected.bottom);
  if (backward.kind == OffsetResult::Kind::kMatch) {
    st.segment.reset();
    // Every row scrolled back has to be scrolled past again, also beyond the top of the image: capped at the
    // image's height, scrolling up further than that appended the difference twice on the way down.
    st.backlog = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(UINT32_MAX, std::uint64_t{st.backlog} + backward.shift));
    st.tail_rows = 0;
    st.prev_signatures = std::move(signatures);
    st.misses = 0;
    return PushResult::kScrolledBack;
  }

  ++st.misses;
  if (st.misses < kMissesUntilLost) {
    const FrameView collected = segment_frame(st, frame);
    if (!st.segment) {
      st.segment = segment_from(collected, top_signatures(signatures, collected));
    } else if (accepts(*st.segment, collected)) {
      (void)push_frame(*st.segment, collected, top_signatures(signatures, collected));
    }
    return PushResult::kNoMatchYet;
  }
  return lose_tracking(st, frame, std::move(signatures));
}

}  // namespace

ScrollStitcher stitcher_init(FrameView first_frame) {
  const std::size_t reserved_rows = kRootReservedRows + 2 * std::size_t{first_frame.height};
  return stitcher_from(first_frame, row_signatures(first_frame), reserved_rows);
}

std::unique_ptr<ScrollStitcher> stitcher_new(FrameView first_frame) {
  return segment_from(first_frame, row_signatures(first_frame));
}

PushResult stitcher_push_frame(ScrollStitcher& st, FrameView frame) {
  // A frame of another size would break the row arithmetic and the footer kept for the finish.
  if (!accepts(st, frame)) return PushResult::kNoMatchYet;
  return push_frame(st, frame, row_signatures(frame));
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
