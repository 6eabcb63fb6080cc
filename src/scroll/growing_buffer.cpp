#include "scroll/growing_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace morvane {
namespace {

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up_to_pages(std::size_t bytes) {
  const std::size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

// Released behind the copy of take_vector, so the copy never doubles the image in memory.
constexpr std::size_t kTakeChunkBytes = std::size_t{8} << 20;

}  // namespace

GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

GrowingBuffer& GrowingBuffer::operator=(const GrowingBuffer& other) {
  if (this != &other) assign(other.data(), other.size());
  return *this;
}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

GrowingBuffer::~GrowingBuffer() { release(); }

void GrowingBuffer::release() noexcept {
  if (data_) munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

void GrowingBuffer::reserve(std::size_t bytes) {
  if (bytes <= mapped_) return;
  // Half as much again, at least the minimum step: few remappings, and never much more committed than used.
  const std::size_t target = round_up_to_pages(std::max({bytes, mapped_ + mapped_ / 2, kMinStepBytes}));
  void* p = data_ ? mremap(data_, mapped_, target, MREMAP_MAYMOVE)
                  : mmap(nullptr, target, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  mapped_ = target;
}

void GrowingBuffer::append(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  reserve(size_ + count);
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

void GrowingBuffer::append_repeated(const std::uint8_t* pattern, std::size_t pattern_bytes, std::size_t times) {
  if (pattern_bytes == 0 || times == 0) return;
  reserve(size_ + pattern_bytes * times);
  for (std::size_t i = 0; i < times; ++i, size_ += pattern_bytes) std::memcpy(data_ + size_, pattern, pattern_bytes);
}

void GrowingBuffer::assign(const std::uint8_t* bytes, std::size_t count) {
  // The source may lie inside this buffer: keep its bytes where they are.
  if (bytes >= data_ && bytes < data_ + size_) {
    std::memmove(data_, bytes, count);
    size_ = count;
    return;
  }
  size_ = 0;
  append(bytes, count);
}

void GrowingBuffer::assign(std::size_t count, std::uint8_t value) {
  size_ = 0;
  if (count == 0) return;
  reserve(count);
  std::memset(data_, value, count);
  size_ = count;
}

std::vector<std::uint8_t> GrowingBuffer::take_vector(std::size_t extra_capacity) {
  std::vector<std::uint8_t> out;
  out.reserve(size_ + extra_capacity);
  std::size_t done = 0;
  while (done < size_) {
    const std::size_t n = std::min(kTakeChunkBytes, size_ - done);
    out.insert(out.end(), data_ + done, data_ + done + n);
    done += n;
    // Whole pages only: the rest goes with the mapping.
    if (n == kTakeChunkBytes) madvise(data_ + done - n, n, MADV_DONTNEED);
  }
  release();
  return out;
}

bool operator==(const GrowingBuffer& a, const GrowingBuffer& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool operator==(const GrowingBuffer& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace morvane
