// history_list on 100,000 rows: db_list and the whole reply (SQL + JSON text) for every filter combination,
// and the start-up prune of 100,000 rows down to 500. Figures are p50/p95 in milliseconds; each ratio is
// against a baseline measured in this same run on the same rows:
//   - "no idx": the same statement on a copy of the database without its time indexes;
//   - "plain": a plain SELECT of the same rows with sqlite3 (text order on the created_at index, columns
//     read without checks or conversion into entries).
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/timestamp.hpp"
#include "history/db.hpp"

namespace {

using namespace morvane;
namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kListRepetitions = 25;
constexpr int kPruneRepetitions = 5;

struct Figures {
  double p50_ms = 0;
  double p95_ms = 0;
};

// Sorts its own copy of the samples and picks the entry at index q × n, truncated and clamped to
// the last. With the 25 list runs, p50 is index 12 (the true median) and p95 is index 23 (the
// second slowest). With the 5 prune runs, p50 is index 2 and p95 is index 4, the slowest.
Figures figures_of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  return {at(0.50), at(0.95)};
}

// Runs the bodies in turn, `repetitions` rounds (after one uncounted warm-up round), so that a change in
// the machine's load falls on every variant alike.
std::vector<Figures> measure_interleaved(int repetitions, const std::vector<std::function<void()>>& bodies,
                                         const std::function<void()>& setup = [] {}) {
  // One sample list per body. Round 0 is the warm-up and is dropped by the i > 0 test, so each
  // list ends with exactly `repetitions` samples.
  std::vector<std::vector<double>> ms(bodies.size());
  for (int i = 0; i <= repetitions; ++i)
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      // The setup runs before every body but outside the timed span, so preparing a body's input
      // never counts in its figures.
      setup();
      const auto start = std::chrono::steady_clock::now();
      bodies[b]();
      const auto end = std::chrono::steady_clock::now();
      if (i > 0) ms[b].push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
  std::vector<Figures> out;
  for (auto& m : ms) out.push_back(figures_of(std::move(m)));
  return out;
}

// Every error in the benchmark ends the process here with status 1, so a table is never printed
// from half-failed measurements.
void fail(const std::string& what) {
  std::fprintf(stderr, "history_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) fail(sql + ": " + (message ? message : ""));
}

sqlite3* open_raw(const fs::path& file) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database, so a
  // wrong path fails at once.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    fail("open " + file.string());
  return db;
}

// Mixed kinds over a year of Berlin time (both offsets), one tie every 50 rows.
void seed(Db& db) {
  // Indexed by i % 10, so four rows in ten are "area" and exactly 10,000 rows are "gif", the kind
  // the type filter selects.
  static const char* kinds[] = {"area", "area", "area", "area", "window", "window", "fullscreen", "scroll", "gif",
                                "video"};
  // All 100,000 inserts go in one transaction, so they commit once instead of once per row.
  exec(db.handle(), "BEGIN");
  std::int64_t at = 1764547200;  // 2025-12-01
  for (int i = 0; i < kRows; ++i) {
    // Rows 49 and 50, 99 and 100 and so on share a second, which gives the ties. 98,000 steps of
    // 315 s span about 357 days. Rows in a tie still differ in the second member (i % 7): 0 for
    // row 49, 1000000 for row 50.
    if (i % 50 != 0) at += 315;
    const std::string name = "Screenshot " + std::to_string(i) + ".png";
    if (!db_insert(db, kinds[i % 10], "/home/user/Pictures/Morvane/" + name,
                   "/home/user/.local/share/com.kelto.morvane/thumbs/" + name, 1920, 1080,
                   timestamp_text({at, static_cast<std::uint32_t>((i % 7) * 1000000)})))
      fail("insert");
  }
  exec(db.handle(), "COMMIT");
}

// The statement db_list runs, stepped through without building entries.
std::size_t step_rows(sqlite3* db, const ListQuery& q) {
  // The statement is prepared on every call, so preparation is part of each timed run. Parameters
  // are bound in order to ?1..?n, as text.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, q.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  for (std::size_t i = 0; i < q.params.size(); ++i)
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), q.params[i].c_str(), -1, SQLITE_TRANSIENT);
  std::size_t n = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // All eight columns are read as text and thrown away, so SQLite does its per-column conversion
    // but no entries are built.
    for (int c = 0; c < 8; ++c) (void)sqlite3_column_text(stmt, c);
    ++n;
  }
  sqlite3_finalize(stmt);
  return n;
}

// The plain baseline: the text-ordered statement over the same filters, every column read as text.
ListQuery plain_query(const std::optional<std::string>& type, const std::optional<std::string>& from,
                      const std::optional<std::string>& to) {
  ListQuery q;
  q.sql = "SELECT id, type, path, thumb_path, width, height, created_at, tags FROM captures WHERE 1=1";
  // Each filter appends its value and a placeholder numbered by its position; type+to, for
  // example, gives "type = ?1" and "created_at <= ?2".
  if (type) q.params.push_back(*type), q.sql += " AND type = ?" + std::to_string(q.params.size());
  if (from) q.params.push_back(*from), q.sql += " AND created_at >= ?" + std::to_string(q.params.size());
  if (to) q.params.push_back(*to), q.sql += " AND created_at <= ?" + std::to_string(q.params.size());
  q.sql += " ORDER BY created_at DESC LIMIT 10000";
  return q;
}

}  // namespace

int main() {
  // Set and applied with tzset before the database is seeded, so every local-time conversion in
  // this process uses Berlin rules.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  std::string pattern = (fs::temp_directory_path() / "morvane-history-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string.
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  const fs::path root = pattern;
  const fs::path indexed_dir = root / "indexed", bare_dir = root / "bare", work_dir = root / "work";

  {
    DbResult<Db> opened = db_open(indexed_dir);
    if (!opened) fail(opened.error());
    seed(opened.value());
    // Only the main database file is copied below, so the rows must already be checkpointed out of
    // the write-ahead log.
    db_wal_checkpoint(opened.value());
  }
  fs::create_directories(bare_dir);
  fs::copy_file(indexed_dir / kDatabaseFileName, bare_dir / kDatabaseFileName);
  {
    sqlite3* bare = open_raw(bare_dir / kDatabaseFileName);
    // The copy keeps the same rows without the three time indexes. The TRUNCATE checkpoint leaves
    // the file complete on its own.
    exec(bare, "DROP INDEX idx_captures_created; DROP INDEX idx_captures_created_utc; "
               "DROP INDEX idx_captures_type_created_utc; PRAGMA wal_checkpoint(TRUNCATE);");
    sqlite3_close(bare);
  }

  DbResult<Db> indexed = db_open(indexed_dir);
  if (!indexed) fail(indexed.error());
  Db& db = indexed.value();
  // Opened with open_raw so the dropped indexes stay dropped for the no-index baseline.
  Db bare(open_raw(bare_dir / kDatabaseFileName));  // wrapped as is: db_open would build the indexes again

  const std::optional<std::string> none, type = "gif", from = "2026-09-30T22:00:00.000Z",
                                   to = "2026-10-30T22:59:59.999Z";
  struct Combination {
    const char* name;
    std::optional<std::string> type, from, to;
  };
  // All eight subsets of the three filters. The from/to bounds are compared as text against
  // created_at.
  const Combination combinations[] = {
      {"none", none, none, none},         {"type", type, none, none},       {"from", none, from, none},
      {"to", none, none, to},             {"type+from", type, from, none},  {"type+to", type, none, to},
      {"from+to", none, from, to},        {"type+from+to", type, from, to},
  };

  std::printf("history_list on %d rows, %d runs each: p50 / p95 ms; ratio = p50 / baseline p50\n", kRows,
              kListRepetitions);
  std::printf("%-13s %6s | %-15s | %-15s | %-15s %5s | %-15s %6s | %-15s %6s\n", "filter", "rows", "statement",
              "db_list", "reply SQL+JSON", "KiB", "no-index stmt", "ratio", "plain SELECT", "ratio");
  for (const auto& c : combinations) {
    std::size_t rows = 0, reply_bytes = 0;
    const ListQuery ours = build_list_query(c.type, c.from, c.to);
    const ListQuery plain = plain_query(c.type, c.from, c.to);
    // Five bodies, in the order unpacked below, alternate round by round so that load changes hit
    // them alike.
    const std::vector<Figures> f = measure_interleaved(
        kListRepetitions,
        {[&] {
           auto r = db_list(db, c.type, c.from, c.to);
           if (!r) fail(r.error());
           // Kept from the last round for the table. These assignments do not change the measured
           // work.
           rows = r.value().size();
         },
         [&] {
           auto r = db_list(db, c.type, c.from, c.to);
           if (!r) fail(r.error());
           reply_bytes = history_entries_json(r.value()).dump().size();
         },
         [&] { step_rows(db.handle(), ours); }, [&] { step_rows(bare.handle(), ours); },
         [&] { step_rows(db.handle(), plain); }});
    const Figures &list = f[0], &reply = f[1], &indexed_stmt = f[2], &bare_stmt = f[3], &plain_stmt = f[4];
    std::printf("%-13s %6zu | %6.2f / %6.2f | %6.2f / %6.2f | %6.2f / %6.2f %5zu | %6.2f / %6.2f %6.3f | %6.2f / "
                "%6.2f %6.2f\n",
                c.name, rows, indexed_stmt.p50_ms, indexed_stmt.p95_ms, list.p50_ms, list.p95_ms, reply.p50_ms,
                reply.p95_ms, reply_bytes / 1024, bare_stmt.p50_ms, bare_stmt.p95_ms,
                indexed_stmt.p50_ms / bare_stmt.p50_ms, plain_stmt.p50_ms, plain_stmt.p95_ms,
                indexed_stmt.p50_ms / plain_stmt.p50_ms);
  }
  std::printf("  statement: db_list's statement stepped through; db_list: with strict reads into entries;\n"
              "  reply: db_list plus the JSON text; ratios: statement / no-index statement, statement / plain SELECT\n");

  // The start-up prune: a fresh copy of the 100,000 rows for each run, pruned down to the newest 500.
  fs::create_directories(work_dir);
  const fs::path work_file = work_dir / kDatabaseFileName;
  std::optional<Db> work;
  std::size_t removed = 0;
  // The path is captured by value and the rest by reference. The returned closure outlives this
  // call, and the argument is a temporary.
  const auto fresh_copy = [&](const fs::path& source) {
    return [&, source] {
      // The previous connection is closed first, and the old -wal and -shm files are removed, so a
      // new copy never opens against the last run's log.
      work.reset();
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work_dir / (std::string(kDatabaseFileName) + suffix));
      fs::copy_file(source, work_file);
      work.emplace(open_raw(work_file));
      // Waits up to 5000 ms on a locked database rather than failing at once.
      sqlite3_busy_timeout(work->handle(), 5000);
      exec(work->handle(), "PRAGMA journal_mode = WAL");
    };
  };
  const auto prune = [&] {
    auto r = db_prune(*work, "", 500);
    if (!r) fail(r.error());
    removed = r.value().size();
    for (const auto& capture : r.value()) {  // the files do not exist: this is the cost of asking
      ::unlink(capture.path.c_str());
      if (capture.thumb_path) ::unlink(capture.thumb_path->c_str());
    }
  };
  std::size_t removed_indexed = 0;
  const auto copy_indexed = fresh_copy(indexed_dir / kDatabaseFileName);
  const auto copy_bare = fresh_copy(bare_dir / kDatabaseFileName);
  int turn = 0;
  const std::vector<Figures> p = measure_interleaved(
      kPruneRepetitions,
      {[&] {
         prune();
         // `removed` is shared with the bare-copy body, which overwrites it, so the indexed count
         // is saved straight after its own prune.
         removed_indexed = removed;
       },
       prune},
      [&] { (turn++ % 2 == 0 ? copy_indexed : copy_bare)(); });
  const Figures &pruned = p[0], &pruned_bare = p[1];
  std::printf("\nprune %d rows to 500 (%zu removed), %d runs: %.1f / %.1f ms; without the indexes %.1f / %.1f ms; "
              "ratio %.2f\n",
              kRows, removed_indexed, kPruneRepetitions, pruned.p50_ms, pruned.p95_ms, pruned_bare.p50_ms,
              pruned_bare.p95_ms, pruned.p50_ms / pruned_bare.p50_ms);

  // Closes the last working database before its directory is deleted.
  work.reset();
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, so cleanup never turns a
  // finished run into a failure.
  fs::remove_all(root, ignored);
  return 0;
}
