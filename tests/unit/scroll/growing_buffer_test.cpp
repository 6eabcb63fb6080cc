// The stitched image's storage: bytes kept in order across growth steps, few large steps, and a move that
// leaves the bytes where they are.
#include "scroll/growing_buffer.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace morvane {
namespace {

std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint32_t seed) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 4096) & 0xFF);
  return out;
}

// Bytes of the process's mappings inside [begin, end) that the system has committed (accounted) memory for,
// from the "ac" flag of /proc/self/smaps.
std::size_t committed_between(const std::uint8_t* begin, const std::uint8_t* end) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  std::uintptr_t lo = 0, hi = 0;
  std::size_t total = 0;
  const auto b = reinterpret_cast<std::uintptr_t>(begin), e = reinterpret_cast<std::uintptr_t>(end);
  while (std::getline(in, line)) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if ((" " + line.substr(8) + " ").find(" ac ") != std::string::npos && lo < e && hi > b)
        total += std::min(hi, e) - std::max(lo, b);
    } else {
      std::uintptr_t l = 0, h = 0;
      char space = 0;
      if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR "%c", &l, &h, &space) == 3 && space == ' ') lo = l, hi = h;
    }
  }
  return total;
}

struct Growth {
  const char* name;
  std::size_t address_bytes;
};

class GrowingBufferGrowth : public testing::TestWithParam<Growth> {};

TEST_P(GrowingBufferGrowth, KeepsEveryByteAcrossFewLargeStepsAndCommitsOnlyThem) {
  // A 4K-wide capture's pushes: 120 rows of 3840 pixels each, to 60 MB.
  const std::vector<std::uint8_t> piece = pattern(std::size_t{3840} * 4 * 120, 1);
  GrowingBuffer buffer(GetParam().address_bytes);
  const std::uint8_t* first = nullptr;
  bool moved = false;
  std::vector<std::uint8_t> want;
  std::set<std::size_t> capacities;
  for (int i = 0; i < 34; ++i) {
    buffer.append(piece.data(), piece.size());
    want.insert(want.end(), piece.begin(), piece.end());
    capacities.insert(buffer.capacity());
    ASSERT_GE(buffer.capacity(), buffer.size());
    if (!first) first = buffer.data();
    moved = moved || buffer.data() != first;
  }
  EXPECT_TRUE(buffer == want);
  // 16 MiB, then half as much again each time: 16, 24, 36, 54, 81 MiB.
  EXPECT_EQ(capacities.size(), 5u);
  EXPECT_EQ(*capacities.begin(), GrowingBuffer::kMinStepBytes);
  // Inside a reservation nothing moves, and only the usable part is committed.
  if (GetParam().address_bytes >= buffer.capacity()) {
    EXPECT_FALSE(moved);
    EXPECT_EQ(buffer.reserved(), GetParam().address_bytes);
  }
  EXPECT_EQ(committed_between(buffer.data(), buffer.data() + buffer.reserved()), buffer.capacity());
}

INSTANTIATE_TEST_SUITE_P(Reservations, GrowingBufferGrowth,
                         testing::Values(Growth{"None", 0}, Growth{"OneGiB", std::size_t{1} << 30},
                                         Growth{"Outgrown", std::size_t{30} << 20}),
                         [](const testing::TestParamInfo<Growth>& info) { return std::string(info.param.name); });

TEST(GrowingBuffer, ShrinksAssignsAndHandsOverItsBytes) {
  const std::vector<std::uint8_t> a = pattern(20 << 20, 2), b = pattern(5000, 3);
  GrowingBuffer buffer(a.data(), a.size());
  buffer.shrink_by(1000);
  buffer.append(b.data(), b.size());
  std::vector<std::uint8_t> want(a.begin(), a.end() - 1000);
  want.insert(want.end(), b.begin(), b.end());
  EXPECT_TRUE(buffer == want);

  GrowingBuffer copy = buffer;
  EXPECT_TRUE(copy == buffer);
  buffer.assign(buffer.data() + 10, 100);  // from its own bytes
  EXPECT_TRUE(buffer == std::vector<std::uint8_t>(want.begin() + 10, want.begin() + 110));

  const std::uint8_t* rows = copy.data();
  GrowingBuffer moved = std::move(copy);
  EXPECT_TRUE(moved == want);
  EXPECT_EQ(moved.data(), rows);  // the mapping changes hands, the bytes stay where they are
  EXPECT_TRUE(copy.empty());      // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(copy.capacity(), 0u);

  buffer.assign(3, 7);
  EXPECT_TRUE(buffer == (std::vector<std::uint8_t>{7, 7, 7}));
  const std::uint8_t rgba[4] = {1, 2, 3, 4};
  buffer.append_repeated(rgba, 4, 2);
  EXPECT_TRUE(buffer == (std::vector<std::uint8_t>{7, 7, 7, 1, 2, 3, 4, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace morvane
