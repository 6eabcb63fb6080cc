// The periodic and quit checkpoints, and the start-up hooks that open the database and start the threads.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "control/startup.hpp"
#include "history/maintenance.hpp"
#include "maintenance_fixture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Polls `condition` for up to five seconds.
template <class Condition>
bool eventually(Condition condition) {
  // Checks every 5 ms until a five-second deadline, then checks once more after it, so a condition
  // that turns true at the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

struct CheckpointTest : ::testing::Test {
  test::AppFixture f;
  test::HistoryApp h{f};
};

TEST_F(CheckpointTest, ThePeriodicThreadEmptiesTheLogEachIntervalAndSkipsWhilePoisoned) {
  // `jthread` passes its stop token to the loop; when the thread is destroyed it requests a stop
  // and joins.
  std::jthread periodic([this](std::stop_token stop) { run_wal_checkpoints(f.app, 20ms, stop); });
  h.add_captures({1});
  // A write-ahead log of zero bytes shows that a checkpoint has run since the capture was added.
  EXPECT_TRUE(eventually([&] { return h.wal_bytes() == 0; }));
  h.add_captures({2});  // and again after the next interval
  EXPECT_TRUE(eventually([&] { return h.wal_bytes() == 0; }));

  // Poisons the app's database lock, then writes through a separate connection so the log grows
  // anyway. Over 200 ms, about ten 20 ms intervals, the log must not shrink, which shows each
  // checkpoint is skipped.
  test::poison(h.db());
  test::Reader writer(f.data_dir() / kDatabaseFileName);
  writer.exec("INSERT INTO captures (type, path, width, height, created_at) VALUES ('area', '/p', 1, 1, 't')");
  const auto wal_before = h.wal_bytes();
  ASSERT_GT(wal_before, 0u);
  std::this_thread::sleep_for(200ms);  // ten intervals
  EXPECT_EQ(h.wal_bytes(), wal_before);
}

TEST_F(CheckpointTest, TheFirstCheckpointWaitsAFullIntervalAndAStopEndsTheSleep) {
  h.add_captures({1});
  const auto start = std::chrono::steady_clock::now();
  {
    // With a one-hour interval, no checkpoint may happen in the first 100 ms, so the thread does
    // not checkpoint when it starts.
    std::jthread periodic([this](std::stop_token stop) { run_wal_checkpoints(f.app, 1h, stop); });
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(h.wal_bytes(), 0u);
  }  // requests the stop and joins
  // Finishing well under 30 s shows that the stop request cut the hour-long sleep short, with no
  // checkpoint taken on the way out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_GT(h.wal_bytes(), 0u);
}

TEST_F(CheckpointTest, QuitCheckpointsUnlessPoisoned) {
  h.add_captures({1});
  // `quit_checkpoint` empties the log while the lock is healthy, leaves the log alone once the
  // lock is poisoned, and does nothing for an app with no database.
  quit_checkpoint(f.app);
  EXPECT_EQ(h.wal_bytes(), 0u);
  h.add_captures({1});
  test::poison(h.db());
  quit_checkpoint(f.app);
  EXPECT_GT(h.wal_bytes(), 0u);

  test::AppFixture no_database;
  quit_checkpoint(no_database.app);  // nothing to do, and no failure
}

TEST(OpenHistoryDatabase, OpensOnceAndNeverReplaces) {
  test::AppFixture f;
  open_history_database(f.app, f.data_dir());
  const auto first = f.app.state().db;
  ASSERT_TRUE(first);
  // A second open keeps the same database object rather than replacing it.
  open_history_database(f.app, f.data_dir());
  EXPECT_EQ(f.app.state().db, first);
  EXPECT_TRUE(std::filesystem::exists(f.data_dir() / kDatabaseFileName));
}

struct SetupWithDatabase : ::testing::Test {
  static void throwing_fatal(const std::string& m) { throw std::runtime_error("fatal: " + m); }
  SetupWithDatabase() { set_fatal_handler(&throwing_fatal); }
  ~SetupWithDatabase() override { set_fatal_handler(nullptr); }
};

TEST_F(SetupWithDatabase, AnUnopenableDatabaseIsFatal) {
  auto& f = test::AppFixture::for_process();  // setup_app's start-up tasks use the App after it fails
  // A folder at the database file's path makes the open fail. The fatal message names the path and
  // the SQLite error, and no database is stored in the state.
  std::filesystem::create_directories(f.data_dir() / kDatabaseFileName);  // a folder where the file goes
  try {
    setup_app(f.app);
    FAIL() << "setup should end the process";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "fatal: db init failed: open " + (f.data_dir() / kDatabaseFileName).string() +
                                         ": unable to open database file");
  }
  EXPECT_FALSE(f.app.state().db);
}

TEST_F(SetupWithDatabase, StartsThePruneThreadOnTheOpenedDatabase) {
  auto& f = test::AppFixture::for_process();
  // Retention is set to at most two captures; `retentionDays` 0 leaves age out, as a prune with
  // `days` 0 does in the commands tests.
  f.write_settings(R"({"retentionDays": 0, "retentionMax": 2})");
  {
    // Scoped so that the test's own `Db` is gone before `setup_app` opens the file.
    Db db = test::open_or_fail(f.data_dir());
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(db_insert(db, "area", "/nowhere/" + std::to_string(i), std::nullopt, 1, 1, timestamp_now_text()));
  }
  setup_app(f.app);
  ASSERT_TRUE(f.app.state().db);
  test::HistoryApp h(f);
  // The prune thread started by `setup_app` must cut the five rows to two and send one history
  // event.
  EXPECT_TRUE(eventually([&] { return h.history_events() == 1; }));
  EXPECT_EQ(h.rows(), 2);
}

}  // namespace
}  // namespace morvane
