/*
 * Keeps a small, mutex-guarded set of byte vectors for reuse. take hands out the smallest kept
 * vector that fits. share wraps pixels in a shared_ptr whose deleter passes the vector back
 * through give_back, which keeps only the max_kept_ largest by capacity.
 */
#include "app/shot_buffers.hpp"

#include <algorithm>
#include <exception>

namespace morvane {

std::vector<std::uint8_t> ShotBufferPool::take(std::size_t bytes) {
  std::lock_guard<std::mutex> l(mutex_);
  auto best = kept_.end();
  for (auto it = kept_.begin(); it != kept_.end(); ++it)
    if (it->capacity() >= bytes && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
  if (best == kept_.end()) return {};
  std::vector<std::uint8_t> out = std::move(*best);
  kept_.erase(best);
  return out;
}

std::shared_ptr<std::vector<std::uint8_t>> ShotBufferPool::share(std::vector<std::uint8_t> pixels) {
  std::weak_ptr<ShotBufferPool> pool = weak_from_this();
  return std::shared_ptr<std::vector<std::uint8_t>>(new std::vector<std::uint8_t>(std::move(pixels)),
                                                    [pool](std::vector<std::uint8_t>* buffer) {
                                                      try {
                                                        // The weak pointer lets the deleter run after the
                                                        // pool is gone, in which case the vector is simply
                                                        // freed. Exceptions are caught because a deleter
                                                        // must not throw.
                                                        if (auto owner = pool.lock()) owner->give_back(std::move(*buffer));
                                                      } catch (const std::exception&) {
                                                        // Not kept: the next grab allocates afresh.
                                                      }
                                                      delete buffer;
                                                    });
}

std::size_t ShotBufferPool::kept() const {
  std::lock_guard<std::mutex> l(mutex_);
  return kept_.size();
}

void ShotBufferPool::give_back(std::vector<std::uint8_t> buffer) {
  if (buffer.capacity() == 0 || max_kept_ == 0) return;
  std::lock_guard<std::mutex> l(mutex_);
  kept_.push_back(std::move(buffer));
  // The largest ones stay: a smaller monitor's grab fits into a larger buffer, never the other way.
  std::sort(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.capacity() > b.capacity(); });
  if (kept_.size() > max_kept_) kept_.resize(max_kept_);
}

}  // namespace morvane
