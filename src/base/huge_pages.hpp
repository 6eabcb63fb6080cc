#pragma once
// Large buffers on transparent huge pages. Memory written for the first time takes a page fault per page,
// and under virtualisation each costs microseconds: a fresh 1080p frame in 4 KiB pages took 25-30 ms to
// write on the machine this was measured on, against 2-7 ms once the kernel could back it with 2 MiB pages.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Gives `bytes` room for `capacity` bytes (keeping what it holds) in a block of its own that the kernel is
// asked to back with huge pages (madvise MADV_HUGEPAGE; where it does not, this is a plain reserve), and
// that goes back to the system when the vector lets it go. A buffer already that large is left as it is;
// one smaller than a huge page gets a plain reserve.
void reserve_on_huge_pages(std::vector<std::uint8_t>& bytes, std::size_t capacity);

}  // namespace morvane
