// Order, date filters and pruning compare instants, not texts: rows written across an offset change and
// the pages' UTC bounds must select and order by time.
#include <gtest/gtest.h>

#include <set>

#include "base/timestamp.hpp"
#include "history/db.hpp"
#include "history_fixture.hpp"

namespace morvane {
namespace {

using test::ok_value;
using test::ScopedTimeZone;
using test::TempFolder;

struct TimeOrderTest : ::testing::Test {
  TempFolder temp;
  Db db = test::open_or_fail(temp.path());
  test::Reader reader{temp.path() / kDatabaseFileName};

  // A row stamped by the timestamp routine, as saving stamps it, at the given UTC text.
  std::int64_t insert_at(const std::string& utc_text) {
    const auto at = parse_timestamp_text(utc_text);
    EXPECT_TRUE(at) << utc_text;
    return ok_value(db_insert(db, "area", "/c/" + utc_text, std::nullopt, 1, 1, timestamp_text(*at)));
  }
  std::vector<std::int64_t> ids(std::optional<std::string> from, std::optional<std::string> to) {
    std::vector<std::int64_t> out;
    for (const auto& e : ok_value(db_list(db, std::nullopt, from, to))) out.push_back(e.id);
    return out;
  }
};

TEST_F(TimeOrderTest, NewestFirstAcrossTheAutumnChange) {
  ScopedTimeZone zone("Europe/Berlin");
  const auto first = insert_at("2026-10-25T00:30:00Z");   // 02:30+02:00
  const auto second = insert_at("2026-10-25T01:10:00Z");  // 02:10+01:00, sorts first as text
  const auto third = insert_at("2026-10-25T01:40:00Z");   // 02:40+01:00
  EXPECT_EQ(reader.value("SELECT created_at FROM captures WHERE id = " + std::to_string(second)),
            "2026-10-25T02:10:00+01:00");
  EXPECT_EQ(ids(std::nullopt, std::nullopt), (std::vector<std::int64_t>{third, second, first}));

  // Pruning by count keeps the latest instants.
  const auto removed = ok_value(db_prune(db, "", 2));
  EXPECT_EQ(removed, (std::vector<RemovedCapture>{{"/c/2026-10-25T00:30:00Z", std::nullopt}}));
}

// The main page sends the local start and end of the chosen days as UTC texts.
struct DayFilterCase {
  const char* zone;
  const char* from;
  const char* to;
  std::vector<const char*> inside;   // UTC instants of captures on the chosen local days
  std::vector<const char*> outside;  // and of captures just before or after them
};

TEST_F(TimeOrderTest, DateBoundsSelectExactlyTheChosenLocalDays) {
  const DayFilterCase cases[] = {
      // 2 January in Berlin (+01:00): local 23:30 on the 2nd is inside, 23:30 on the 1st is not.
      {"Europe/Berlin", "2026-01-01T23:00:00.000Z", "2026-01-02T22:59:59.999Z",
       {"2026-01-01T23:00:00Z", "2026-01-02T22:30:00Z", "2026-01-02T22:59:59.999Z"},
       {"2026-01-01T22:30:00Z", "2026-01-02T23:00:00Z"}},
      // 8 March in New York, the day the clocks go forward (-05:00, then -04:00).
      {"America/New_York", "2026-03-08T05:00:00.000Z", "2026-03-09T03:59:59.999Z",
       {"2026-03-08T05:30:00Z", "2026-03-08T06:59:59Z", "2026-03-08T07:00:00Z", "2026-03-09T03:30:00Z"},
       {"2026-03-08T04:50:00Z", "2026-03-09T04:10:00Z"}},
      // 1 November in New York, the day the clocks go back: 25 hours long.
      {"America/New_York", "2026-11-01T04:00:00.000Z", "2026-11-02T04:59:59.999Z",
       {"2026-11-01T05:30:00Z", "2026-11-01T06:30:00Z", "2026-11-02T04:30:00Z"},
       {"2026-11-01T03:59:00Z", "2026-11-02T05:00:00Z"}},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    reader.exec("DELETE FROM captures");
    std::set<std::int64_t> expected;
    for (const char* t : c.inside) expected.insert(insert_at(t));
    for (const char* t : c.outside) insert_at(t);
    const auto got = ids(std::string(c.from), std::string(c.to));
    EXPECT_EQ(std::set<std::int64_t>(got.begin(), got.end()), expected) << c.zone << " " << c.from;
    EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend())) << "newest first";
  }
}

TEST_F(TimeOrderTest, PruneByAgeComparesTheInstantWithTheCutOff) {
  ScopedTimeZone zone("Europe/Berlin");
  insert_at("2026-10-25T00:40:00Z");                    // 02:40+02:00: older, but sorts after the cut-off
  insert_at("2026-10-25T01:05:00Z");                    // 02:05+01:00
  const auto kept = insert_at("2026-10-25T01:20:00Z");  // 02:20+01:00
  const auto removed = ok_value(db_prune(db, "2026-10-25T02:10:00+01:00", -1));
  std::set<std::string> paths;
  for (const auto& r : removed) paths.insert(r.path);
  EXPECT_EQ(paths, (std::set<std::string>{"/c/2026-10-25T00:40:00Z", "/c/2026-10-25T01:05:00Z"}));
  EXPECT_EQ(ids(std::nullopt, std::nullopt), (std::vector<std::int64_t>{kept}));
}

TEST_F(TimeOrderTest, EveryListFilterReadsAnIndexInOrderWithoutSorting) {
  const std::optional<std::string> none;
  const std::optional<std::string> type = "gif", from = "2026-01-01T00:00:00Z", to = "2026-02-01T00:00:00Z",
                                   text_bound = "2026-01";
  for (const auto& t : {none, type})
    for (const auto& f : {none, from, text_bound})
      for (const auto& u : {none, to, text_bound}) {
        const ListQuery q = build_list_query(t, f, u);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(reader.handle(), ("EXPLAIN QUERY PLAN " + q.sql).c_str(), -1, &stmt, nullptr),
                  SQLITE_OK);
        for (std::size_t i = 0; i < q.params.size(); ++i)
          sqlite3_bind_text(stmt, static_cast<int>(i + 1), q.params[i].c_str(), -1, SQLITE_TRANSIENT);
        std::string plan;
        while (sqlite3_step(stmt) == SQLITE_ROW)
          plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + "\n";
        sqlite3_finalize(stmt);
        EXPECT_NE(plan.find("USING INDEX idx_captures_"), std::string::npos) << q.sql << "\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << q.sql << "\n" << plan;
        if (t) {
          EXPECT_NE(plan.find("idx_captures_type_created_utc (type=?"), std::string::npos) << plan;
        }
      }
}

TEST_F(TimeOrderTest, PruneTiesAtTheEdgeReturnExactlyTheDeletedRows) {
  const std::string same = "2026-05-01T12:00:00+02:00";
  std::vector<std::int64_t> all;
  for (int i = 0; i < 12; ++i)
    all.push_back(ok_value(db_insert(db, "area", "/c/" + std::to_string(i), "/t/" + std::to_string(i), 1, 1,
                                     i < 2 ? "2026-05-01T09:00:00+00:00" : same)));
  // Two rows an hour earlier, ten tied at the edge: the kept five are the ties with the greatest ids.
  const auto removed = ok_value(db_prune(db, "", 5));
  std::set<std::string> removed_paths;
  for (const auto& r : removed) {
    EXPECT_EQ(r.thumb_path, "/t/" + r.path.substr(3));
    removed_paths.insert(r.path);
  }
  std::set<std::string> remaining;
  for (const auto& row : reader.rows("SELECT path FROM captures")) remaining.insert(row[0]);
  EXPECT_EQ(remaining, (std::set<std::string>{"/c/7", "/c/8", "/c/9", "/c/10", "/c/11"}));
  EXPECT_EQ(removed.size(), 7u);
  for (const auto& p : removed_paths) EXPECT_EQ(remaining.count(p), 0u) << p;
}

TEST_F(TimeOrderTest, PruneRulesSwitchOffAndAFailingRowDeletesNothing) {
  for (int i = 0; i < 6; ++i) insert_at("2026-05-0" + std::to_string(i + 1) + "T00:00:00Z");
  EXPECT_TRUE(ok_value(db_prune(db, "", -1)).empty());
  EXPECT_EQ(ok_value(db_prune(db, "2026-05-03T00:00:00Z", -1)).size(), 2u);  // 1st and 2nd
  EXPECT_EQ(ok_value(db_prune(db, "2026-05-03T00:00:00Z", 3)).size(), 1u);   // 3rd, by count
  EXPECT_EQ(reader.value("SELECT COUNT(*) FROM captures"), "3");

  reader.exec("UPDATE captures SET thumb_path = X'00' WHERE path = '/c/2026-05-04T00:00:00Z'");
  auto failed = db_prune(db, "", 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "invalid column type BLOB at index 1 (thumb_path), expected TEXT");
  EXPECT_EQ(reader.value("SELECT COUNT(*) FROM captures"), "3");
}

}  // namespace
}  // namespace morvane
