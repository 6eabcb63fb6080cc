/*
 * Tests the SessionSlot helpers on GifSession values. claim_session_slot stores a session or
 * throws CommandError with the given refusal text. session_running reports whether one is held,
 * request_session_stop sets the held session's flags, and empty_session_slot frees the slot. A
 * slot whose lock was held when an exception escaped is marked poisoned, and the tests show it
 * refusing every claim while the other helpers leave the mark in place.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "record/session_slot.hpp"

namespace morvane {
namespace {

// Returns the CommandError text, or an empty string when the claim succeeded.
std::string refusal_of(SessionSlot<GifSession>& slot, const GifSession& session) {
  try {
    claim_session_slot(slot, session, "already recording");
  } catch (const CommandError& e) {
    return e.what();
  }
  return "";
}

void poison(SessionSlot<GifSession>& slot) {
  try {
    // Throwing while this guard is held is what marks the slot poisoned; the catch below only
    // swallows the exception.
    auto held = slot.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(slot.poisoned());
}

TEST(SessionSlot, ClaimStoresTheSessionAndARefusedSecondClaimLeavesTheFirstAndTheSlotUsable) {
  SessionSlot<GifSession> slot;
  const GifSession first;
  EXPECT_FALSE(session_running(slot));
  EXPECT_EQ(refusal_of(slot, first), "");
  EXPECT_TRUE(session_running(slot));

  const GifSession second;
  EXPECT_EQ(refusal_of(slot, second), "already recording");
  EXPECT_FALSE(slot.poisoned()) << "the refusal was thrown while the slot was held";
  // The stop reaches the first session's flags, not the refused one's.
  request_session_stop(slot, false);
  EXPECT_TRUE(first.stop->load());
  EXPECT_TRUE(first.cancel->load());
  EXPECT_FALSE(second.stop->load());

  empty_session_slot(slot);
  EXPECT_FALSE(session_running(slot));
  EXPECT_EQ(refusal_of(slot, second), "") << "an emptied slot takes the next session";
}

TEST(SessionSlot, AStopWithSavingSetsOnlyStopAndAStopWithoutASessionDoesNothing) {
  SessionSlot<GifSession> slot;
  request_session_stop(slot, true);  // no session: nothing to reach, nothing thrown
  EXPECT_FALSE(session_running(slot));
  const GifSession session;
  claim_session_slot(slot, session, "already recording");
  request_session_stop(slot, true);
  EXPECT_TRUE(session.stop->load());
  EXPECT_FALSE(session.cancel->load());
}

TEST(SessionSlot, APoisonedSlotRefusesWithThePoisonedTextAndCountsAsNoSession) {
  SessionSlot<GifSession> slot;
  poison(slot);
  EXPECT_EQ(refusal_of(slot, GifSession{}), kPoisonedLockText);
  EXPECT_FALSE(session_running(slot));
  // Neither call throws on a poisoned slot, and neither clears the mark.
  request_session_stop(slot, false);
  empty_session_slot(slot);
  EXPECT_TRUE(slot.poisoned()) << "only a rebuild of the value may clear the mark";
}

}  // namespace
}  // namespace morvane
