#include "app/shot_buffers.hpp"

#include <gtest/gtest.h>

namespace morvane {
namespace {

std::vector<std::uint8_t> filled(std::size_t bytes, std::uint8_t value) { return std::vector<std::uint8_t>(bytes, value); }

TEST(ShotBuffers, ABufferComesBackWhenItsLastHolderLetsGoAndTheNextGrabWritesIntoIt) {
  auto pool = ShotBufferPool::create(4);
  auto shared = pool->share(filled(1000, 7));
  const std::uint8_t* memory = shared->data();
  auto second_holder = shared;  // a page's bitmap reply, say
  shared.reset();
  EXPECT_EQ(pool->kept(), 0u);
  EXPECT_TRUE(pool->take(1000).empty());
  second_holder.reset();
  EXPECT_EQ(pool->kept(), 1u);

  std::vector<std::uint8_t> again = pool->take(1000);
  EXPECT_EQ(again.data(), memory);
  EXPECT_EQ(pool->kept(), 0u);
  EXPECT_TRUE(pool->take(1000).empty());  // handed out once
}

TEST(ShotBuffers, TakeAnswersTheSmallestBufferThatFits) {
  struct Case {
    std::size_t asked;
    std::size_t capacity;  // 0: none fits
  } cases[] = {{90, 100}, {100, 100}, {101, 250}, {300, 400}, {401, 0}};
  for (const auto& c : cases) {
    auto pool = ShotBufferPool::create(4);
    for (std::size_t bytes : {400u, 100u, 250u}) pool->share(filled(bytes, 1));  // each dropped at once
    const std::vector<std::uint8_t> got = pool->take(c.asked);
    EXPECT_EQ(got.capacity(), c.capacity) << "asked " << c.asked;
    EXPECT_EQ(pool->kept(), c.capacity ? 2u : 3u) << "asked " << c.asked;
  }
}

TEST(ShotBuffers, OnlyTheLargestAreKeptAndEmptyOnesNot) {
  auto pool = ShotBufferPool::create(2);
  for (std::size_t bytes : {100u, 300u, 200u}) pool->share(filled(bytes, 1));
  pool->share({});  // a buffer whose pixels were moved out (a full-screen save takes them)
  EXPECT_EQ(pool->kept(), 2u);
  EXPECT_GE(pool->take(1).capacity(), 200u);
  EXPECT_GE(pool->take(1).capacity(), 300u);
  EXPECT_TRUE(pool->take(1).empty());
}

TEST(ShotBuffers, ABufferOutlivingItsPoolIsFreedAndItsPixelsStayIntactUntilThen) {
  auto pool = ShotBufferPool::create(4);
  auto shared = pool->share(filled(64, 9));
  pool.reset();
  EXPECT_EQ(shared->at(63), 9);
  shared.reset();  // no pool to go back to: freed (the sanitizer build checks that nothing leaks)
}

}  // namespace
}  // namespace morvane
