#pragma once
// The stitched image's bytes: a range of address space reserved up front but not committed, whose pages are
// made usable in large steps as the image grows. Nothing is ever moved or copied while growing, and memory is
// asked for only as the image grows: a capture may run to tens of thousands of rows of a 4K-wide region, and
// a strict-overcommit system refuses to commit that up front, while untouched address space costs nothing.
// Where no address space can be reserved (an address-space limit), or the image outgrows it, the mapping is
// grown with mremap, which moves page tables instead of bytes. Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

class GrowingBuffer {
 public:
  using value_type = std::uint8_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  // The smallest step: a scrolling capture appends a few rows twenty times a second.
  static constexpr std::size_t kMinStepBytes = std::size_t{16} << 20;

  GrowingBuffer() = default;
  // Reserves `address_bytes` of address space for the growth (nothing is committed); no reservation when the
  // system refuses it.
  explicit GrowingBuffer(std::size_t address_bytes);
  GrowingBuffer(const std::uint8_t* bytes, std::size_t count) { append(bytes, count); }
  GrowingBuffer(const GrowingBuffer& other) : GrowingBuffer(other.data(), other.size()) {}
  GrowingBuffer(GrowingBuffer&& other) noexcept;
  GrowingBuffer& operator=(const GrowingBuffer& other);
  GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
  ~GrowingBuffer();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes committed: what the process has asked the system for.
  std::size_t capacity() const { return committed_; }
  // Address space held, committed or not.
  std::size_t reserved() const { return reserved_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }

  // Each throws std::bad_alloc when the system refuses the memory; the contents are then unchanged.
  void reserve(std::size_t bytes);
  void append(const std::uint8_t* bytes, std::size_t count);
  // `times` copies of the `pattern_bytes` bytes at `pattern`.
  void append_repeated(const std::uint8_t* pattern, std::size_t pattern_bytes, std::size_t times);
  void assign(const std::uint8_t* bytes, std::size_t count);
  void assign(std::size_t count, std::uint8_t value);
  // Drops bytes from the end (count not above size()); the mapping stays for the next growth.
  void shrink_by(std::size_t count) { size_ -= count; }
  void clear() { size_ = 0; }

  friend bool operator==(const GrowingBuffer& a, const GrowingBuffer& b);
  friend bool operator==(const GrowingBuffer& a, const std::vector<std::uint8_t>& b);

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;  // usable bytes from data_ on
  std::size_t reserved_ = 0;   // mapped bytes from data_ on; those past committed_ are not accessible
};

}  // namespace morvane
