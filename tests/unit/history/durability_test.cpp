// The database survives a writer killed mid-insert, and the locked connection serves many threads at once
// (run this binary under ThreadSanitizer as well: cmake -DMORVANE_SANITIZE_THREAD=ON).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "base/guarded.hpp"
#include "base/timestamp.hpp"
#include "history/db.hpp"
#include "history_fixture.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::Reader;
using test::TempFolder;

// Eight rounds each fork a writer that inserts rows in an endless loop on its own connection. The
// test then waits until an independent reader counts more than five rows beyond the previous
// round's total, and kills the writer at a random moment. After each kill, a fresh open must pass
// the integrity check and must still hold every row the reader had already seen.
TEST(Durability, AWriterKilledDuringInsertsLeavesAnIntactDatabaseThatNeverLosesCommittedRows) {
  TempFolder temp;
  const auto file = temp.path() / kDatabaseFileName;
  // A fixed seed, so the sequence of kill delays repeats from run to run.
  std::mt19937 random(20261213);
  test::open_or_fail(temp.path());  // the schema exists before the first writer starts
  // The row total confirmed after the previous round; each new writer has to get more than 5 rows
  // past it before it may be killed.
  long committed = 0;
  for (int round = 0; round < 8; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child never returns into the test body. It exits with 2 if it cannot open and with 3 if
    // an insert fails, so such an exit shows up below as a failed WIFSIGNALED check carrying that
    // code.
    if (child == 0) {
      DbResult<Db> opened = db_open(temp.path());
      if (!opened) _exit(2);
      // The loop index goes into both paths, so every row differs; the loop only ends through
      // _exit or the kill.
      for (long i = 0;; ++i)
        if (!db_insert(opened.value(), "area", "/c/" + std::to_string(i), "/t/" + std::to_string(i), 1, 1,
                       timestamp_now_text()))
          _exit(3);
    }
    // Wait until it has committed rows of its own (a short-lived second connection, closed again so that
    // the killed writer's log is recovered by the next open), then kill it at a random moment.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    long seen = 0;
    // With committed at 40, the poll goes on until it sees 46 rows. After 20 s it gives up, and
    // the round still continues with whatever was seen.
    while (seen <= committed + 5 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      Reader poll(file);
      const std::string count = poll.value("SELECT COUNT(*) FROM captures");
      // A query that returns no row yields an empty string, which counts as 0 instead of reaching
      // stol.
      seen = count.empty() ? 0 : std::stol(count);
    }
    // random() % 40 gives a delay of 0 to 39 ms after the threshold was reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A writer that ended by itself (codes 2 or 3 above) fails the test here, and its exit code is
    // printed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

    // The library connection stays open for the rest of the round, so db_list below runs against
    // the recovered file.
    Db db = test::open_or_fail(temp.path());
    Reader reader(file);
    EXPECT_EQ(reader.value("PRAGMA integrity_check"), "ok") << round;
    const long rows = std::stol(reader.value("SELECT COUNT(*) FROM captures"));
    // Every row the reader counted before the kill must survive; rows the writer committed after
    // the last poll may add to the total.
    EXPECT_GE(rows, seen) << round;
    // The next round's threshold starts from this recovered total.
    committed = rows;
    EXPECT_TRUE(db_list(db, std::nullopt, std::nullopt, std::nullopt)) << round;
  }
  // Each round must pass its previous total by more than 5, so eight rounds that all reached their
  // threshold leave more than 40 rows.
  EXPECT_GT(committed, 8 * 5);
}

// Eight threads share one Guarded<Db> for 1.5 s: three insert, two list, one deletes random ids,
// one prunes and one checkpoints. Every result goes through record, and at the end the row count
// must equal the inserts minus all removals.
TEST(Concurrency, ThreadsInsertListDeletePruneAndCheckpointThroughTheLock) {
  TempFolder temp;
  auto db = std::make_shared<Guarded<Db>>(std::in_place, test::open_or_fail(temp.path()));
  {
    // Fewer disk flushes, so that the threads interleave more in the time given.
    auto lock = db->lock();
    // This runs on the raw handle while the lock is held; its return code is not checked.
    sqlite3_exec(lock->handle(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  }
  std::atomic<bool> stop{false};
  std::atomic<long> inserted{0}, deleted{0}, failures{0};
  // The id most recently reported by any inserter, used as the upper end of the deleter's random
  // range; it stays 0 until the first insert succeeds.
  std::atomic<std::int64_t> last_id{0};
  std::vector<std::thread> threads;
  // Any false passed here counts as a failure, and failures must still be 0 at the end.
  const auto record = [&](bool ok) {
    if (!ok) ++failures;
  };
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (long i = 0; !stop; ++i) {
        auto lock = db->lock();
        // Thread 0 inserts the kind "gif" and threads 1 and 2 insert "area", so the filtered
        // lister sees only part of the rows. Thread number and index together keep every path
        // distinct.
        auto id = db_insert(*lock, t == 0 ? "gif" : "area", "/c/" + std::to_string(t) + "-" + std::to_string(i),
                            std::nullopt, 1, 1, timestamp_now_text());
        record(id.ok());
        if (id) {
          ++inserted;
          // This is a plain store, so a slower thread can lower the value again; the deleter only
          // needs a plausible range.
          last_id = id.value();
        }
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      while (!stop) {
        // Declared outside the scope so that the result outlives the lock; the checks below run
        // after the lock is released.
        DbResult<std::vector<HistoryEntry>> listed = DbError{""};
        {
          auto lock = db->lock();
          // Lister 0 filters on kind "gif" and lister 1 on no kind. Both pass the same timestamp
          // text as the second argument.
          listed = db_list(*lock, t == 0 ? std::optional<std::string>("gif") : std::nullopt,
                           std::string("2000-01-01T00:00:00Z"), std::nullopt);
        }
        record(listed.ok());
        // The order check is recorded like a call result: a list that is not in strictly
        // descending id order counts as a failure.
        if (listed) record(std::is_sorted(listed.value().begin(), listed.value().end(),
                                          [](auto& a, auto& b) { return a.id > b.id; }));
      }
    });
  threads.emplace_back([&] {
    std::mt19937 random(7);
    while (!stop) {
      // With last_id at 10, ids fall in 1 to 11; before any insert only id 1 is tried. The id may
      // already be gone, so a removed value of false is not a failure.
      const std::int64_t id = 1 + static_cast<std::int64_t>(random() % (last_id + 1));
      auto lock = db->lock();
      auto removed = db_delete_by_id(*lock, id);
      record(removed.ok());
      if (removed && removed.value()) ++deleted;
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      {
        auto lock = db->lock();
        // Rows this call reports as pruned are added to deleted, so the final count still
        // balances.
        auto pruned = db_prune(*lock, "", 300);
        record(pruned.ok());
        if (pruned) deleted += static_cast<long>(pruned.value().size());
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      // The checkpoint runs only when a lock was obtained, and its result is not recorded.
      if (auto lock = db->lock_unless_poisoned()) db_wal_checkpoint(**lock);
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(1500ms);
  stop = true;
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(inserted.load(), 0);
  auto lock = db->lock();
  // Successful inserts minus single deletes minus pruned rows must equal what is left. A row
  // counted twice or lost by the shared connection would show up here.
  EXPECT_EQ(test::ok_value(db_count(*lock)), inserted - deleted);
  Reader reader(temp.path() / kDatabaseFileName);
  // The integrity check runs on a second connection, after all threads have joined and while the
  // lock is still held.
  EXPECT_EQ(reader.value("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace morvane
