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

}  // namespace

GrowingBuffer::GrowingBuffer(std::size_t address_bytes) {
  if (address_bytes == 0) return;
  const std::size_t bytes = round_up_to_pages(address_bytes);
  // Inaccessible pages are not committed, whatever the overcommit policy; they become so only when made
  // writable.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;  // grown by remapping instead
  data_ = static_cast<std::uint8_t*>(p);
  reserved_ = bytes;
}

GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      committed_(std::exchange(other.committed_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

GrowingBuffer& GrowingBuffer::operator=(const GrowingBuffer& other) {
  if (this != &other) assign(other.data(), other.size());
  return *this;
}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    committed_ = std::exchange(other.committed_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
  }
  return *this;
}

GrowingBuffer::~GrowingBuffer() { release(); }

void GrowingBuffer::release() noexcept {
  if (data_) munmap(data_, reserved_);
  data_ = nullptr;
  size_ = 0;
  committed_ = 0;
  reserved_ = 0;
}

void GrowingBuffer::reserve(std::size_t bytes) {
  if (bytes <= committed_) return;
  // Half as much again, at least the minimum step: few steps, and never much more committed than used.
  const std::size_t wanted = round_up_to_pages(std::max({bytes, committed_ + committed_ / 2, kMinStepBytes}));
  if (bytes <= reserved_) {
    // Inside the reservation: the pages stay where they are. A system short of memory may still grant the
    // bytes actually needed.
    for (const std::size_t target : {std::min(wanted, reserved_), round_up_to_pages(bytes)}) {
      if (mprotect(data_ + committed_, target - committed_, PROT_READ | PROT_WRITE) == 0) {
        committed_ = target;
        return;
      }
    }
    throw std::bad_alloc();
  }
  // Past the reservation (or without one): the inaccessible rest goes, and the mapping grows by remapping.
  if (reserved_ > committed_) {
    munmap(data_ + committed_, reserved_ - committed_);
    reserved_ = committed_;
    if (committed_ == 0) data_ = nullptr;
  }
  void* p = data_ ? mremap(data_, committed_, wanted, MREMAP_MAYMOVE)
                  : mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  committed_ = reserved_ = wanted;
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

bool operator==(const GrowingBuffer& a, const GrowingBuffer& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool operator==(const GrowingBuffer& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace morvane
