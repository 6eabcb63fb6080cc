// Retention pruning: the cut-off, the two limits, the files, the event and the start-up thread's log.
#include <gtest/gtest.h>

#include <climits>

#include "history/maintenance.hpp"
#include "maintenance_fixture.hpp"

namespace morvane {
namespace {

using test::ScopedTimeZone;

// Each case sets TZ and compares retention_cutoff_text with the expected text. An empty result
// means there is no cut-off: days below one, days × 86400 overflowing, or a cut-off that falls
// before the epoch.
TEST(RetentionCutoff, IsTheLocalTimeTheGivenDaysEarlierOrNothing) {
  struct Case {
    const char* zone;
    std::int64_t days;
    Instant now;
    const char* expected;
  };
  // For example, 1 day before {86400, 500000000} is 0 s, with the half-second fraction kept; 2
  // days before 86400 is −86400, which gives no cut-off.
  const Case cases[] = {
      {"UTC", 0, {1792926000, 0}, ""},
      {"UTC", -3, {1792926000, 0}, ""},
      {"UTC", 1, {86400, 500000000}, "1970-01-01T00:00:00.500+00:00"},
      {"UTC", 2, {86400, 0}, ""},  // before the epoch: no capture can be older
      {"UTC", INT64_MAX / 86400 + 1, {1792926000, 0}, ""},  // days × 86400 overflows
      {"UTC", INT64_MAX, {1792926000, 0}, ""},
      {"UTC", INT64_MAX / 86400, {INT64_MAX, 0}, "1970-01-01T15:30:07+00:00"},  // huge but exact
      // The offset is the one in force at the cut-off, not now.
      {"Europe/Berlin", 1, {1792926000, 0}, "2026-10-24T13:00:00+02:00"},
      {"America/New_York", 2, {1773072000, 0}, "2026-03-07T11:00:00-05:00"},
  };
  for (const auto& c : cases) {
    // Built inside the loop, so each case restores the previous TZ before the next case sets its
    // own.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(retention_cutoff_text(c.days, c.now), c.expected) << c.zone << " " << c.days;
  }
}

// Each test gets an app with its history database open; run_startup_thread runs the start-up
// maintenance on the calling thread and returns what it printed to stderr.
struct PruneTest : ::testing::Test {
  test::AppFixture f;
  test::HistoryApp h{f};
  std::string run_startup_thread() {
    testing::internal::CaptureStderr();
    run_startup_db_maintenance(f.app);
    return testing::internal::GetCapturedStderr();
  }
};

constexpr std::int64_t kHour = 3600;

TEST_F(PruneTest, SixHundredOfTheLastWeekLoseTheOldestHundredWithTheirFiles) {
  f.write_settings(R"({"retentionDays": 30, "retentionMax": 500})");
  std::vector<std::int64_t> ages;
  // The ages run 0, 900, …, 599 × 900 s, all well inside 30 days. Only retentionMax 500 applies,
  // so it removes the 100 oldest, indexes 500 to 599.
  for (int i = 0; i < 600; ++i) ages.push_back(i * 15 * 60);  // one every 15 minutes: 6¼ days
  const auto captures = h.add_captures(ages);
  // The oldest are the last added, and go with their project files; a missing file is not a failure.
  const auto project = f.data_dir() / "projects" / (captures.back().file.filename().string() + ".morvane");
  std::filesystem::create_directories(project.parent_path());
  std::ofstream(project) << "{}";
  // Index 550 is among the pruned captures; its picture is deleted beforehand, so the prune meets
  // a missing file.
  std::filesystem::remove(captures[550].file);
  // A non-empty log now lets the zero size at the end show that a checkpoint ran.
  ASSERT_GT(h.wal_bytes(), 0u);

  const std::string log = run_startup_thread();
  EXPECT_EQ(log, "[db] retention prune ran, removed 100 item(s)\n");
  EXPECT_EQ(h.rows(), 500);
  // The whole prune emits exactly one history-changed event.
  EXPECT_EQ(h.history_events(), 1);
  for (std::size_t i = 0; i < captures.size(); ++i) {
    const bool pruned = i >= 500;
    // Kept captures keep both files, except 550 whose picture was deleted above; pruned captures
    // lose both files.
    EXPECT_EQ(std::filesystem::exists(captures[i].file), !pruned && i != 550) << i;
    EXPECT_EQ(std::filesystem::exists(captures[i].thumb), !pruned) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(project));
  EXPECT_EQ(h.wal_bytes(), 0u);  // the checkpoint after the prune
}

TEST_F(PruneTest, EachLimitBelowOneIsOff) {
  // Ages of 25 h, 23 h, 40 days, 400 days and 60 s.
  h.add_captures({25 * kHour, 23 * kHour, 40 * 24 * kHour, 400 * 24 * kHour, 60});
  // Age only: 25 h and older go.
  EXPECT_EQ(prune_history(f.app, 1, 0).value(), 3u);
  EXPECT_EQ(h.rows(), 2);
  // Three more captures, 500, 600 and 700 days old, bring the total to 5 rows.
  h.add_captures({500 * 24 * kHour, 600 * 24 * kHour, 700 * 24 * kHour});
  // Count only: the newest 3 stay, whatever their age.
  EXPECT_EQ(prune_history(f.app, 0, 3).value(), 2u);
  auto lock = h.db().lock();
  const auto left = test::ok_value(db_list(*lock, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_EQ(left.size(), 3u);
  // The list comes newest first, so the oldest survivor is last. It is named "Screenshot 5"
  // because the first call used counters 0 to 4.
  EXPECT_EQ(left[2].path, (h.captures / "Screenshot 5.png").string());  // 500 days old
}

TEST_F(PruneTest, BothLimitsOffTouchNothingNotEvenTheLock) {
  f.write_settings(R"({"retentionDays": 0, "retentionMax": 0})");
  h.add_captures({400 * 24 * kHour});
  test::poison(h.db());
  // Neither limit is at least one (0 and −5), so the poisoned lock is never taken and the call
  // succeeds with 0.
  const auto removed = prune_history(f.app, 0, -5);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed.value(), 0u);
  // The start-up run reads the same two zero limits from the settings and also succeeds without
  // touching the lock.
  EXPECT_EQ(run_startup_thread(), "[db] retention prune ran, removed 0 item(s)\n");
  EXPECT_EQ(h.history_events(), 0);
}

TEST_F(PruneTest, NothingToRemoveEmitsNothing) {
  h.add_captures({kHour});
  EXPECT_EQ(prune_history(f.app, 30, 500).value(), 0u);
  // A day count of INT64_MAX overflows into no cut-off, and a count limit of 0 is off, so nothing
  // qualifies.
  EXPECT_EQ(prune_history(f.app, INT64_MAX, 0).value(), 0u);
  EXPECT_EQ(h.history_events(), 0);
}

TEST_F(PruneTest, APoisonedLockFailsThePruneAndSkipsTheCheckpoint) {
  f.write_settings(R"({"retentionDays": 1, "retentionMax": 0})");
  const auto captures = h.add_captures({48 * kHour});
  const auto wal_before = h.wal_bytes();
  ASSERT_GT(wal_before, 0u);
  // The lock is poisoned only after the capture is written, so the row and its files exist.
  test::poison(h.db());
  const auto removed = prune_history(f.app, 1, 0);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(run_startup_thread(), "[db] retention prune failed: poisoned lock: another task failed inside\n");
  // The log size is unchanged, which shows that no checkpoint ran after the lock failure.
  EXPECT_EQ(h.wal_bytes(), wal_before);
  EXPECT_TRUE(std::filesystem::exists(captures[0].file));
}

TEST_F(PruneTest, AFailingPruneRemovesNoFileAndStillCheckpoints) {
  f.write_settings(R"({"retentionDays": 1, "retentionMax": 0})");
  const auto captures = h.add_captures({48 * kHour, 72 * kHour});
  {
    test::Reader reader(f.data_dir() / kDatabaseFileName);
    // A blob in the thumbnail column of the 72-hour capture makes the prune fail while it reads
    // rows.
    reader.exec("UPDATE captures SET thumb_path = X'00' WHERE id = " + std::to_string(captures[1].id));
  }
  EXPECT_EQ(run_startup_thread(),
            "[db] retention prune failed: invalid column type BLOB at index 1 (thumb_path), expected TEXT\n");
  // Both rows are still present: the failure removed nothing, not even the other expired row.
  EXPECT_EQ(h.rows(), 2);
  EXPECT_TRUE(std::filesystem::exists(captures[0].file));
  EXPECT_TRUE(std::filesystem::exists(captures[0].thumb));
  EXPECT_EQ(h.history_events(), 0);
  // Unlike the poisoned-lock case, the checkpoint still runs after this failure.
  EXPECT_EQ(h.wal_bytes(), 0u);
}

}  // namespace
}  // namespace morvane
