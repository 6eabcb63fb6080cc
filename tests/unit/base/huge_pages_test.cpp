#include "base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "proc_status.hpp"

namespace morvane {
namespace {

// The VmFlags line of the mapping holding `address` (/proc/self/smaps), or nullopt when none holds it.
std::optional<std::string> vm_flags_at(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-' && line.find(' ') > line.find('-')) {
      inside = begin <= at && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return std::nullopt;
}

bool huge_pages_offered() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(enabled, modes) && modes.find("[never]") == std::string::npos;
}

TEST(HugePages, AReservedFrameKeepsItsBytesAndIsAdvisedForHugePages) {
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  const std::size_t frame = std::size_t{1920} * 1080 * 4;
  reserve_on_huge_pages(bytes, frame);
  EXPECT_GE(bytes.capacity(), frame);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  const std::uint8_t* data = bytes.data();
  bytes.resize(frame);
  EXPECT_EQ(bytes.data(), data);  // the room was there: no second allocation
  if (!huge_pages_offered()) GTEST_SKIP() << "this kernel offers no transparent huge pages";
  // "hg": the advice. Its first page (shared with the allocator's header) and its last byte are covered.
  for (const std::uint8_t* p : {data, data + frame / 2, data + frame - 1}) {
    const auto flags = vm_flags_at(p);
    ASSERT_TRUE(flags) << "no mapping holds the buffer";
    EXPECT_NE(flags->find(" hg"), std::string::npos) << *flags;
  }
}

std::size_t resident_bytes() { return test::proc_status_bytes("VmRSS"); }

TEST(HugePages, AWrittenFrameGoesBackToTheSystemWhenFreedEvenAfterAPlainOneOfItsSize) {
  const std::size_t frame = std::size_t{1920} * 1080 * 4;
  // A plain frame written and freed: the allocator then keeps blocks of that size in its heap.
  { std::vector<std::uint8_t> plain(frame, 1); }
  const std::size_t before = resident_bytes();
  {
    std::vector<std::uint8_t> bytes;
    reserve_on_huge_pages(bytes, frame);
    bytes.resize(frame, 2);
    EXPECT_GE(resident_bytes(), before + frame / 2) << "the frame was not written";
  }
  EXPECT_LT(resident_bytes(), before + frame / 4) << "the freed frame stayed resident";
}

TEST(HugePages, ALargeEnoughBufferOrASmallOneIsLeftToAPlainReserve) {
  std::vector<std::uint8_t> big(kHugePageBytes * 3, 7);
  const std::uint8_t* data = big.data();
  reserve_on_huge_pages(big, kHugePageBytes);  // already has the room: untouched
  EXPECT_EQ(big.data(), data);
  std::vector<std::uint8_t> small;
  reserve_on_huge_pages(small, 4096);
  EXPECT_GE(small.capacity(), 4096u);
  EXPECT_LT(small.capacity(), kHugePageBytes);
}

}  // namespace
}  // namespace morvane
