#include "base/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace morvane {

void reserve_on_huge_pages(std::vector<std::uint8_t>& bytes, std::size_t capacity) {
  if (bytes.capacity() >= capacity) return;
  if (capacity < kHugePageBytes) {
    bytes.reserve(capacity);
    return;
  }
  // The allocator's block starts wherever it starts, so the huge page holding its first bytes reaches before
  // it and stays small; a huge page's worth past the end lets the one holding the last bytes lie inside.
  bytes.reserve(capacity + kHugePageBytes);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = begin & ~(page - 1);
  const std::uintptr_t last = (begin + bytes.capacity()) & ~(page - 1);  // pages wholly inside the block
  // Only advice: a kernel without huge pages refuses it (EINVAL), and the memory works as before.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace morvane
