#pragma once
// The recording loop's frame buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/image.hpp"
#include "record/encoder.hpp"

namespace morvane {

// Buffers for frames, handed out again once nobody holds them any more, so a 60 fps recording does not
// allocate a whole frame each pass.
class FramePool {
 public:
  // A buffer that only the pool holds, else a new one (kept while fewer than the limit exist). Other free
  // buffers above the limit are let go.
  std::shared_ptr<RgbaImage> take();
  // Makes buffers until `count` (at most the limit) exist, each holding a written width × height frame. Fresh
  // memory takes a page fault per page at its first write (a 1080p frame: 25-30 ms on a virtual machine in
  // 4 KiB pages, 2-7 ms on huge pages, which buffers are asked for), so the loop fills the pool before its
  // clock starts rather than on its first passes.
  void fill(std::size_t count, std::uint32_t width, std::uint32_t height);
  std::size_t size() const { return buffers_.size(); }
  // How many buffers it has made so far, kept or not.
  std::uint64_t made() const { return made_; }
  // The queue's capacity + the one being written + the last frame + the one being filled.
  static constexpr std::size_t limit_for_queue(std::size_t queue_capacity) { return queue_capacity + 3; }
  void set_limit(std::size_t limit) { limit_ = limit; }
  std::size_t limit() const { return limit_; }

 private:
  static constexpr std::size_t kFillThreads = 4;
  std::vector<std::shared_ptr<RgbaImage>> buffers_;
  std::size_t limit_ = limit_for_queue(kSteadyQueueFrames);
  std::uint64_t made_ = 0;
  // The frame size fill was given: a buffer made later is reserved for it.
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};
// The pixels of a pooled image as a shared read-only frame (the pool sees it as in use meanwhile).
Frame share_frame(const std::shared_ptr<RgbaImage>& image);

}  // namespace morvane
