// The recording loop's frame buffers, reused once the encoder has let go of them.
#include "record/frame_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/huge_pages.hpp"

namespace morvane {

namespace {

// A buffer of `bytes`, written (every page faulted in).
std::shared_ptr<FrameBuffer> frame_buffer(std::size_t bytes) {
  auto buffer = std::make_shared<FrameBuffer>();
  reserve_on_huge_pages(*buffer, bytes);
  buffer->resize(bytes);
  return buffer;
}

}  // namespace

std::shared_ptr<FrameBuffer> FramePool::take() {
  // The first free buffer is handed out, even above the limit (a fresh one would cost more than keeping
  // it); the other free ones above the limit are let go.
  std::shared_ptr<FrameBuffer> chosen;
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (it->use_count() != 1) {
      ++it;
    } else if (!chosen) {
      chosen = *it++;
    } else if (buffers_.size() > limit_) {
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
  if (chosen) {
    // The writer let go of it on its own thread: see its reads finished before the buffer is refilled.
    std::atomic_thread_fence(std::memory_order_acquire);
    return chosen;
  }
  auto fresh = frame_buffer(frame_bytes_);
  ++made_;
  if (buffers_.size() < limit_) buffers_.push_back(fresh);
  return fresh;
}

void FramePool::fill(std::size_t count, std::size_t frame_bytes) {
  frame_bytes_ = frame_bytes;
  const std::size_t wanted = std::min(count, limit_);
  if (buffers_.size() >= wanted) return;
  // Even on huge pages, a fresh buffer takes the kernel milliseconds to gather and clear; a few threads
  // side by side make the whole pool in a fraction of the time (bench/video_loop_bench). The calling
  // thread works too, so a thread that cannot be started only slows the fill.
  std::vector<std::shared_ptr<FrameBuffer>> made(wanted - buffers_.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;  // the first, rethrown here once all have stopped
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < made.size();) made[i] = frame_buffer(frame_bytes);
    } catch (...) {
      next = made.size();
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < std::min(kFillThreads, made.size()); ++k) {
    try {
      helpers.emplace_back([&work] {
        pthread_setname_np(pthread_self(), "frame-fill");
        work();
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
  for (auto& buffer : made) buffers_.push_back(std::move(buffer));
  made_ += made.size();
}

}  // namespace morvane
