#pragma once
// Turns the frames of one scrolling capture into one tall RGBA image. The static header of the first frame
// stays at the top once, the static footer is added once at the end, and only rows that scrolled into view
// are appended. Owned by the scrolling-capture thread; no locking.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/screen.hpp"
#include "scroll/frame.hpp"
#include "scroll/growing_buffer.hpp"
#include "scroll/row_keys.hpp"
#include "scroll/row_signature.hpp"

namespace morvane {

enum class PushResult { kAppended = 0, kNoMovement = 1, kNoMatchYet = 2, kTrackingLost = 3, kScrolledBack = 4 };

inline constexpr std::uint32_t kGapMarkerRows = 4;
inline constexpr std::uint8_t kGapMarkerRgba[4] = {245, 165, 36, 255};

struct ScrollStitcher {
  GrowingBuffer image;                          // width * height * 4 bytes, top to bottom
  // Of the last accepted frame, the reference of the next push. Empty while a frame taken with
  // stitcher_take_frame is held in `reference_frame` instead: most pushes settle on the row keys alone, and
  // the signatures are computed from its pixels only when a push needs them.
  std::vector<RowSignature> prev_signatures;
  RgbaImage reference_frame;
  std::vector<RowKey> prev_keys;                // row keys of that frame
  std::vector<RowKey> image_keys;               // one per row of `image`: where a lost frame is looked for
  std::vector<std::uint8_t> footer_pixels;      // the static footer rows of the newest matched frame
  std::unique_ptr<ScrollStitcher> segment;      // collects frames while tracking is in doubt
  std::uint32_t width = 0;
  std::uint32_t height = 0;                     // rows in `image`
  std::uint32_t first_frame_height = 0;         // every pushed frame must have this height
  std::uint32_t misses = 0;                     // consecutive pushes without a match
  std::uint32_t footer_rows = 0;                // fixed at the first forward match
  std::uint32_t tail_rows = 0;                  // rows of the last append, re-taken from the next matching frame
  std::uint32_t backlog = 0;                    // rows scrolled back up, to be scrolled past before appending
  // The view was found above a gap marker: the rows between the two sides of a gap were never stitched, so
  // how far above the image's end it is is not known. Nothing is appended until a frame is found in the
  // rows after the last gap.
  bool behind_gap = false;
  bool skipped = false;                         // a gap marker was appended
  // While nothing has scrolled on from the rows joined at the last lost track: the image's height and
  // `skipped` before that join, so that a frame found again in the rows before it can drop the join.
  bool join_unconfirmed = false;
  bool moved = false;  // a push has continued the image: until then the first frame may not be the page

  // The last lost track came while the view was above the image's end: the frames joined then may show rows
  // a gap stands for, or rows above the image's top, and scrolling on from them reaches rows held before the
  // join. Each push that moves on looks for its frame where such a run begins, and found there, the join goes.
  bool join_behind = false;

  bool skipped_before_join = false;
  std::uint32_t height_before_join = 0;
  bool footer_settled = false;
  bool is_segment = false;  // a segment never keeps a footer of its own
};

// A finished capture. Its rows stay in the buffer they were stitched into, and the save reads them there: a
// copy into an owned image would take seconds and the image's size again at the tallest 4K captures.
struct StitchedImage {
  GrowingBuffer pixels;  // width * height * 4 bytes, top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  RgbaView view() const { return {pixels.data(), width, height, std::size_t{width} * 4, pixels.size()}; }
};

// A root stitcher holding the whole first frame, header and footer included.
ScrollStitcher stitcher_init(FrameView first_frame);
// A segment stitcher: like a root one, but it never detects a footer of its own.
std::unique_ptr<ScrollStitcher> stitcher_new(FrameView first_frame);
// Frames of another width or height than the first, or of zero height, are refused with kNoMatchYet and
// change nothing.
PushResult stitcher_push_frame(ScrollStitcher& stitcher, FrameView frame);
// The same push for a frame whose pixels the stitcher may keep: when it becomes the reference, `frame` is
// handed the buffer of the reference before it (to grab the next frame into), and its row signatures are
// computed only if a later push needs them. The results are those of stitcher_push_frame.
PushResult stitcher_take_frame(ScrollStitcher& stitcher, RgbaImage& frame);
// The stitched image with the footer rows appended in place; the segment, if any, is dropped. Throws
// std::bad_alloc when the system refuses the memory for the footer.
StitchedImage stitcher_finish(ScrollStitcher stitcher);

}  // namespace morvane
