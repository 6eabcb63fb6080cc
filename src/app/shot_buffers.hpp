#pragma once
// Pixel buffers of frozen screens, kept for the next session. Memory touched for the first time is the
// dearest part of a screen grab (on a virtual machine each fresh page costs a fault of tens of
// microseconds: 8 MB at 1080p, 33 MB at 4K), so a session's buffers come back here once the last holder
// (the session, a page's bitmap reply, a save) lets go, and the next grab writes into them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace morvane {

class ShotBufferPool : public std::enable_shared_from_this<ShotBufferPool> {
 public:
  static std::shared_ptr<ShotBufferPool> create(std::size_t max_kept) {
    return std::shared_ptr<ShotBufferPool>(new ShotBufferPool(max_kept));
  }

  // A kept buffer of at least `bytes` capacity (the smallest that fits), or an empty one.
  std::vector<std::uint8_t> take(std::size_t bytes);
  // The pixels, shared; the buffer returns to this pool (if it still exists) when the last owner drops it.
  std::shared_ptr<std::vector<std::uint8_t>> share(std::vector<std::uint8_t> pixels);
  std::size_t kept() const;

 private:
  explicit ShotBufferPool(std::size_t max_kept) : max_kept_(max_kept) {}
  void give_back(std::vector<std::uint8_t> buffer);

  const std::size_t max_kept_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> kept_;
};

}  // namespace morvane
