#include "base/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace morvane {

namespace {

// glibc's allocator serves a request larger than its mmap threshold from a mapping of its own, unmapped when
// freed. The threshold follows the blocks freed, up to 32 MiB on 64-bit systems (mallopt(3)): once a frame
// sized block was freed, the next came from a heap that kept the memory after the recording. Above 32 MiB
// a block always gets its own mapping, and its own length moves no threshold.
constexpr std::size_t kAlwaysMapped = (std::size_t{32} << 20) + kHugePageBytes;
// The allocator's own bytes around a mapped block: a request this much short of whole huge pages gets a
// mapping of exactly that many, which the kernel starts on a huge-page boundary, so every page of the
// buffer can be huge (the block starts 16 bytes into the mapping).
constexpr std::size_t kAllocatorOverhead = 32;

}  // namespace

void reserve_on_huge_pages(std::vector<std::uint8_t>& bytes, std::size_t capacity) {
  if (bytes.capacity() >= capacity) return;
  if (capacity < kHugePageBytes) {
    bytes.reserve(capacity);
    return;
  }
  // Only the pages written count against memory: the room past `capacity` is address space.
  const std::size_t wanted = std::max(capacity + kAllocatorOverhead, kAlwaysMapped);
  const std::size_t whole = (wanted + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  bytes.reserve(whole - kAllocatorOverhead);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = begin & ~(page - 1);
  const std::uintptr_t last = (begin + bytes.capacity()) & ~(page - 1);  // pages wholly inside the block
  // Only advice: a kernel without huge pages refuses it (EINVAL), and the memory works as before.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace morvane
