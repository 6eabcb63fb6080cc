#pragma once
// The recording loop's frame buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "record/encoder.hpp"

namespace morvane {

// One frame's bytes, as the encoder takes them.
using FrameBuffer = std::vector<std::uint8_t>;

// Buffers for frames, handed out again once nobody holds them any more, so a 60 fps recording does not
// allocate a whole frame each pass.
class FramePool {
 public:
  // A buffer of the frame size that only the pool holds, else a new one (kept while fewer than the limit
  // exist). Other free buffers above the limit are let go.
  std::shared_ptr<FrameBuffer> take();
  // Makes buffers until `count` (at most the limit) exist, each of `frame_bytes`, written. Fresh memory
  // takes a page fault per page at its first write (an 8 MB buffer: 25-30 ms on a virtual machine in
  // 4 KiB pages, 2-7 ms on huge pages, which buffers are asked for), so the loop fills the pool before its
  // clock starts rather than on its first passes.
  void fill(std::size_t count, std::size_t frame_bytes);
  std::size_t size() const { return buffers_.size(); }
  // How many buffers it has made so far, kept or not.
  std::uint64_t made() const { return made_; }
  // The queue's capacity + the one being written + the last frame + the one being filled.
  static constexpr std::size_t limit_for_queue(std::size_t queue_capacity) { return queue_capacity + 3; }
  void set_limit(std::size_t limit) { limit_ = limit; }
  std::size_t limit() const { return limit_; }

 private:
  static constexpr std::size_t kFillThreads = 4;
  std::vector<std::shared_ptr<FrameBuffer>> buffers_;
  std::size_t limit_ = limit_for_queue(kSteadyQueueFrames);
  std::uint64_t made_ = 0;
  // The frame size fill was given: a buffer made later has it too.
  std::size_t frame_bytes_ = 0;
};
// A pooled buffer as a shared read-only frame (the pool sees it as in use meanwhile).
inline Frame share_frame(const std::shared_ptr<FrameBuffer>& buffer) { return buffer; }

}  // namespace morvane
