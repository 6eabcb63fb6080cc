// The operations on a real database file, read back through a second connection.
#include "history/db.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "history_fixture.hpp"

namespace morvane {
namespace {

using test::ok_value;
using test::Reader;
using test::TempFolder;

// Members start in declaration order: the folder path, then db_open creates the folder and file,
// and only then can the second connection open that file; reordering the members would break the
// reader.
struct DbTest : ::testing::Test {
  TempFolder temp;
  std::filesystem::path folder = temp.path() / "data";
  Db db = test::open_or_fail(folder);
  Reader reader{folder / kDatabaseFileName};

  // The default 10 by 20 size is the one the JSON expectation below shows for a row inserted
  // without a size.
  std::int64_t insert(const std::string& type, const std::string& path, std::optional<std::string> thumb,
                      const std::string& created_at, std::uint32_t width = 10, std::uint32_t height = 20) {
    return ok_value(db_insert(db, type, path, thumb, width, height, created_at));
  }
  std::vector<std::int64_t> list_ids(std::optional<std::string> type, std::optional<std::string> from,
                                     std::optional<std::string> to) {
    std::vector<std::int64_t> ids;
    for (const auto& e : ok_value(db_list(db, type, from, to))) ids.push_back(e.id);
    return ids;
  }
  // Counted through the second connection, so it shows what reached the file, returned as text.
  std::string count() { return reader.value("SELECT COUNT(*) FROM captures"); }
};

TEST(DbOpen, CreatesPrivateFoldersTheSchemaAndWalAndKeepsRowsOnReopen) {
  TempFolder temp;
  const auto folder = temp.path() / "a" / "b";
  {
    Db db = test::open_or_fail(folder);
    ASSERT_TRUE(db_insert(db, "area", "/c/x.png", std::nullopt, 1, 2, "2026-01-01T00:00:00+00:00"));
  }
  // Both folders that open created must be private; the temporary root itself is not checked.
  for (const auto& p : {temp.path() / "a", folder}) {
    struct stat info {};
    ASSERT_EQ(stat(p.c_str(), &info), 0) << p;
    // The 0777 mask drops the file-type bits and leaves only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << p;
  }
  Db reopened = test::open_or_fail(folder);
  EXPECT_EQ(ok_value(db_count(reopened)), 1);
  Reader reader(folder / kDatabaseFileName);
  // WAL mode is stored in the file, so the second connection reports it too.
  EXPECT_EQ(reader.value("PRAGMA journal_mode"), "wal");
  const auto names = reader.rows("SELECT name FROM sqlite_master ORDER BY name");
  std::vector<std::string> flat;
  for (const auto& r : names) flat.push_back(r[0]);
  for (const char* expected : {"captures", "idx_captures_created", "idx_captures_created_utc",
                               "idx_captures_type_created_utc"})
    EXPECT_NE(std::find(flat.begin(), flat.end(), expected), flat.end()) << expected;
  // sqlite_master keeps the CREATE statement text, so this pins the plain created_at index exactly
  // as written.
  EXPECT_EQ(reader.value("SELECT sql FROM sqlite_master WHERE name = 'idx_captures_created'"),
            "CREATE INDEX idx_captures_created ON captures(created_at)");
}

TEST(DbOpen, FailuresNameTheStepAndTheCause) {
  TempFolder temp;
  std::ofstream(temp.path() / "file") << "x";
  std::filesystem::create_directories(temp.path() / "dbdir" / kDatabaseFileName);
  std::filesystem::create_directories(temp.path() / "junk");
  std::ofstream(temp.path() / "junk" / kDatabaseFileName) << std::string(4096, 'j');

  // Each failing step is named: a path under a regular file fails at creating the folder and names
  // that file; a folder at the database's place fails at the open; junk bytes fail at the schema.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {temp.path() / "file" / "data",
       "create folder " + (temp.path() / "file").string() + ": Not a directory (os error 20)"},
      {temp.path() / "file", "create folder " + (temp.path() / "file").string() + ": Not a directory (os error 20)"},
      {temp.path() / "dbdir", "open " + (temp.path() / "dbdir" / kDatabaseFileName).string() +
                                  ": unable to open database file"},
      {temp.path() / "junk", "create schema: file is not a database"},
  };
  for (const auto& [folder, expected] : cases) {
    DbResult<Db> opened = db_open(folder);
    ASSERT_FALSE(opened) << folder;
    EXPECT_EQ(opened.error(), expected);
  }
}

TEST_F(DbTest, InsertedRowsListAsEntriesInTheirJsonForm) {
  // The largest u32 width and a zero height must come back unchanged.
  const auto a = insert("area", "/c/a.png", "/d/thumbs/a.png", "2026-01-01T10:00:00+01:00", 4294967295u, 0);
  const auto b = insert("gif", "/c/b.gif", std::nullopt, "2026-01-01T10:00:01.5+01:00");
  // Ids are handed out one after another.
  EXPECT_EQ(b, a + 1);
  // A row inserted without tags gets the column default, the empty text.
  EXPECT_EQ(reader.value("SELECT tags FROM captures WHERE id = " + std::to_string(a)), "");
  // An absent thumbnail is stored as SQL NULL, not as empty text.
  EXPECT_EQ(reader.value("SELECT typeof(thumb_path) FROM captures WHERE id = " + std::to_string(b)), "null");

  const auto entries = ok_value(db_list(db, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_EQ(entries.size(), 2u);
  // Listing is newest first, so a, one and a half seconds older than b, comes second.
  EXPECT_EQ(entries[1], (HistoryEntry{a, "area", "/c/a.png", "/d/thumbs/a.png", 4294967295u, 0,
                                      "2026-01-01T10:00:00+01:00", ""}));
  // The JSON uses camelCase keys, names the type captureType and writes an absent thumbnail as
  // null.
  EXPECT_EQ(history_entries_json(entries).dump(),
            R"([{"id":2,"captureType":"gif","path":"/c/b.gif","thumbPath":null,"width":10,"height":20,)"
            R"("createdAt":"2026-01-01T10:00:01.5+01:00","tags":""},)"
            R"({"id":1,"captureType":"area","path":"/c/a.png","thumbPath":"/d/thumbs/a.png","width":4294967295,)"
            R"("height":0,"createdAt":"2026-01-01T10:00:00+01:00","tags":""}])");
}

// Placeholders are numbered in the order type, from, to, skipping absent filters: the case ("", t,
// "2026-02") gives ?1 for the empty type, which still counts as a filter, ?2 for the from time and
// ?3 for the to text. A bound that is a full time is compared after both sides are normalized to
// UTC with strftime. A bound that is not a time is compared as raw text, and its unary plus stops
// SQLite from using an index for that term.
TEST(ListQuery, NumbersPlaceholdersOverThePresentFiltersInOrder) {
  const std::string t = "2026-01-01T00:00:00Z";
  const auto utc = [](const char* op, int n) {
    return std::string(" AND strftime('%Y-%m-%dT%H:%M:%fZ', created_at) ") + op +
           " strftime('%Y-%m-%dT%H:%M:%fZ', ?" + std::to_string(n) + ")";
  };
  struct Case {
    std::optional<std::string> type, from, to;
    std::string where;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "", {}},
      {"gif", std::nullopt, std::nullopt, " AND type = ?1", {"gif"}},
      {std::nullopt, t, t, utc(">=", 1) + utc("<=", 2), {t, t}},
      {"area", std::nullopt, t, " AND type = ?1" + utc("<=", 2), {"area", t}},
      {"", t, "2026-02", " AND type = ?1" + utc(">=", 2) + " AND +created_at <= ?3", {"", t, "2026-02"}},
      {std::nullopt, "", std::nullopt, " AND +created_at >= ?1", {""}},
  };
  for (const auto& c : cases) {
    const ListQuery q = build_list_query(c.type, c.from, c.to);
    // The order is by the UTC-normalized time with id as the tie-break, capped at 10000 rows.
    EXPECT_EQ(q.sql, "SELECT id, type, path, thumb_path, width, height, created_at, tags FROM captures WHERE 1=1" +
                         c.where +
                         " ORDER BY strftime('%Y-%m-%dT%H:%M:%fZ', created_at) DESC, id DESC LIMIT 10000");
    EXPECT_EQ(q.params, c.params);
  }
}

TEST_F(DbTest, FiltersCombineAndEmptyOrHostileTextsAreJustValues) {
  const auto a1 = insert("area", "/c/1", std::nullopt, "2026-01-01T09:00:00+00:00");
  const auto g1 = insert("gif", "/c/2", std::nullopt, "2026-01-02T09:00:00+00:00");
  const auto a2 = insert("area", "/c/3", std::nullopt, "2026-01-03T09:00:00+00:00");
  const auto v1 = insert("video", "/c/4", std::nullopt, "2026-01-04T09:00:00+00:00");
  // The end bound reaches the last millisecond of 3 January, so a row at 09:00 that day is inside.
  const std::string jan2 = "2026-01-02T00:00:00Z", jan3_end = "2026-01-03T23:59:59.999Z";
  struct Case {
    std::optional<std::string> type, from, to;
    std::vector<std::int64_t> ids;
  };
  // With the text bound "2026-01-03", a row at "2026-01-03T09:..." sorts after it because it
  // shares the prefix and is longer, while "2026-01-02T..." sorts before it, leaving v1 and a2.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, {v1, a2, g1, a1}},
      {"area", std::nullopt, std::nullopt, {a2, a1}},
      {"", std::nullopt, std::nullopt, {}},
      {"x' OR 1=1 --", std::nullopt, std::nullopt, {}},
      {std::nullopt, jan2, std::nullopt, {v1, a2, g1}},
      {std::nullopt, std::nullopt, jan3_end, {a2, g1, a1}},
      {std::nullopt, jan2, jan3_end, {a2, g1}},
      {"area", jan2, std::nullopt, {a2}},
      {"area", std::nullopt, jan3_end, {a2, a1}},
      {"gif", jan2, jan3_end, {g1}},
      // The bound equal to a row's time includes it at both ends.
      {std::nullopt, "2026-01-02T10:00:00+01:00", "2026-01-02T09:00:00Z", {g1}},
      // Bounds that are not times are compared as text, character by character.
      {std::nullopt, "2026-01-03", std::nullopt, {v1, a2}},
      {std::nullopt, "", "", {}},
      {std::nullopt, "x' OR 1=1 --", std::nullopt, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list_ids(c.type, c.from, c.to), c.ids)
        << c.type.value_or("-") << " " << c.from.value_or("-") << " " << c.to.value_or("-");
  EXPECT_EQ(count(), "4");  // nothing was changed by the hostile texts
}

TEST_F(DbTest, ListingStopsAtTheNewestTenThousand) {
  // Rows go in through the second connection, bypassing db_insert: 10005 rows one second apart, so
  // /c/10005 is the newest.
  reader.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10005) "
      "INSERT INTO captures (type, path, width, height, created_at) "
      "SELECT 'area', '/c/' || i, 1, 1, strftime('%Y-%m-%dT%H:%M:%S+00:00', 1700000000 + i, 'unixepoch') FROM n");
  const auto entries = ok_value(db_list(db, std::nullopt, std::nullopt, std::nullopt));
  // The cap keeps the newest 10000, which drops /c/1 to /c/5 and ends the list at /c/6.
  ASSERT_EQ(entries.size(), 10000u);
  EXPECT_EQ(entries.front().path, "/c/10005");
  EXPECT_EQ(entries.back().path, "/c/6");
}

TEST_F(DbTest, ColumnsOfTheWrongStorageTypeFailTheWholeListing) {
  struct Case {
    const char* values;  // (type, path, thumb_path, width, height, created_at)
    const char* error;
  };
  const Case cases[] = {
      {"(X'61', '/p', NULL, 1, 1, 't')", "invalid column type BLOB at index 1 (type), expected TEXT"},
      {"('area', X'70', NULL, 1, 1, 't')", "invalid column type BLOB at index 2 (path), expected TEXT"},
      {"('area', '/p', X'70', 1, 1, 't')", "invalid column type BLOB at index 3 (thumb_path), expected TEXT"},
      {"('area', '/p', NULL, 'wide', 1, 't')", "invalid column type TEXT at index 4 (width), expected INTEGER"},
      {"('area', '/p', NULL, 1.5, 1, 't')", "invalid column type REAL at index 4 (width), expected INTEGER"},
      {"('area', '/p', NULL, -1, 1, 't')", "integer -1 out of range at index 4 (width), expected u32"},
      {"('area', '/p', NULL, 1, 4294967296, 't')",
       "integer 4294967296 out of range at index 5 (height), expected u32"},
      {"('area', '/p', NULL, 1, 1, X'74')", "invalid column type BLOB at index 6 (created_at), expected TEXT"},
  };
  // A good row stays in the table throughout, so each case shows that one bad row fails the whole
  // listing and is not skipped.
  insert("area", "/good", std::nullopt, "2026-01-01T00:00:00Z");
  for (const auto& c : cases) {
    reader.exec(std::string("INSERT INTO captures (type, path, thumb_path, width, height, created_at) VALUES ") +
                c.values);
    auto listed = db_list(db, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(listed) << c.values;
    EXPECT_EQ(listed.error(), c.error);
    // Removes every row except the good one, so the next case starts from one good row again.
    reader.exec("DELETE FROM captures WHERE path <> '/good' OR typeof(path) <> 'text'");
  }
  // The tags column, at index 7, is checked as well.
  reader.exec("UPDATE captures SET tags = X'37'");
  auto listed = db_list(db, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "invalid column type BLOB at index 7 (tags), expected TEXT");
}

TEST_F(DbTest, UpdateDimensionsChangesEveryRowOfThePathAndKeepsAnAbsentThumbnail) {
  const auto a = insert("area", "/c/same.png", "/t/old.png", "2026-01-01T00:00:00Z");
  const auto b = insert("area", "/c/same.png", std::nullopt, "2026-01-01T00:00:01Z");
  const auto other = insert("area", "/c/other.png", "/t/o.png", "2026-01-01T00:00:02Z");
  // With no thumbnail given, each row keeps its own: a keeps its old one, and b stays NULL.
  ASSERT_TRUE(db_update_dimensions(db, "/c/same.png", 300, 400, std::nullopt));
  const auto sql = [](std::int64_t id) {
    return "SELECT width || 'x' || height || ' ' || ifnull(thumb_path, 'NULL') FROM captures WHERE id = " +
           std::to_string(id);
  };
  EXPECT_EQ(reader.value(sql(a)), "300x400 /t/old.png");
  EXPECT_EQ(reader.value(sql(b)), "300x400 NULL");
  // A given thumbnail replaces the thumbnail on every row of the path; rows of other paths keep
  // their size and thumbnail.
  ASSERT_TRUE(db_update_dimensions(db, "/c/same.png", 5, 6, std::string("/t/new.png")));
  EXPECT_EQ(reader.value(sql(a)), "5x6 /t/new.png");
  EXPECT_EQ(reader.value(sql(b)), "5x6 /t/new.png");
  EXPECT_EQ(reader.value(sql(other)), "10x20 /t/o.png");
  // A path with no rows is still a success; it changes nothing.
  ASSERT_TRUE(db_update_dimensions(db, "/c/none.png", 1, 1, std::string("/t/x.png")));
  EXPECT_EQ(reader.value("SELECT COUNT(*) FROM captures WHERE width = 1"), "0");
}

TEST_F(DbTest, DeleteByIdAnswersThePairOrNoneAndFailsBeforeDeletingOnABadRow) {
  const auto a = insert("area", "/c/a.png", "/t/a.png", "2026-01-01T00:00:00Z");
  const auto b = insert("gif", "/c/b.gif", std::nullopt, "2026-01-01T00:00:01Z");
  // The deleted row's path and thumbnail come back so the caller can remove those files.
  EXPECT_EQ(ok_value(db_delete_by_id(db, a)), (RemovedCapture{"/c/a.png", "/t/a.png"}));
  EXPECT_EQ(ok_value(db_delete_by_id(db, b)), (RemovedCapture{"/c/b.gif", std::nullopt}));
  // An unknown id answers none, not an error.
  EXPECT_EQ(ok_value(db_delete_by_id(db, 12345)), std::nullopt);
  EXPECT_EQ(count(), "0");

  // A row that cannot be read is an error, and the row stays: deleting it would orphan its files.
  reader.exec("INSERT INTO captures (id, type, path, width, height, created_at) VALUES (7, 'area', X'00', 1, 1, 't')");
  auto failed = db_delete_by_id(db, 7);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "invalid column type BLOB at index 0 (path), expected TEXT");
  EXPECT_EQ(count(), "1");
  // With the table gone, SQLite's own message is passed through.
  reader.exec("DROP TABLE captures");
  failed = db_delete_by_id(db, 7);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no such table: captures");
}

TEST_F(DbTest, DeleteByPathRemovesEveryRowOfThePath) {
  insert("area", "/c/dup.png", "/t/dup.png", "2026-01-01T00:00:00Z");
  insert("area", "/c/dup.png", "/t/dup.png", "2026-01-01T00:00:01Z");
  insert("area", "/c/nothumb.png", std::nullopt, "2026-01-01T00:00:02Z");
  insert("area", "/c/keep.png", std::nullopt, "2026-01-01T00:00:03Z");
  // Two rows share this path: both are removed and their one thumbnail is returned once.
  EXPECT_EQ(ok_value(db_delete_by_path(db, "/c/dup.png")), "/t/dup.png");
  EXPECT_EQ(ok_value(db_delete_by_path(db, "/c/nothumb.png")), std::nullopt);
  EXPECT_EQ(ok_value(db_delete_by_path(db, "/c/missing.png")), std::nullopt);
  EXPECT_EQ(reader.value("SELECT group_concat(path) FROM captures"), "/c/keep.png");
  // Every remaining row now has an unreadable thumbnail, so the delete must fail and leave the
  // row.
  reader.exec("UPDATE captures SET thumb_path = X'00'");
  auto failed = db_delete_by_path(db, "/c/keep.png");
  ASSERT_FALSE(failed);
  EXPECT_EQ(count(), "1");
}

TEST_F(DbTest, ClearAnswersEveryDeletedRowOrDeletesNothing) {
  // Clearing an empty table gives an empty list, not an error.
  EXPECT_TRUE(ok_value(db_clear(db)).empty());
  insert("area", "/c/a.png", "/t/a.png", "2026-01-01T00:00:00Z");
  insert("video", "/c/b.mkv", std::nullopt, "2026-01-01T00:00:01Z");
  // One unreadable row fails the whole clear, and all three rows stay.
  reader.exec("INSERT INTO captures (type, path, width, height, created_at) VALUES ('area', X'00', 1, 1, 't')");
  auto failed = db_clear(db);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "invalid column type BLOB at index 0 (path), expected TEXT");
  EXPECT_EQ(count(), "3");
  reader.exec("DELETE FROM captures WHERE typeof(path) = 'blob'");

  auto removed = ok_value(db_clear(db));
  // Sorted first because the clear's result order is not part of what is checked.
  std::sort(removed.begin(), removed.end(), [](auto& x, auto& y) { return x.path < y.path; });
  EXPECT_EQ(removed, (std::vector<RemovedCapture>{{"/c/a.png", "/t/a.png"}, {"/c/b.mkv", std::nullopt}}));
  EXPECT_EQ(count(), "0");
  // Ids are never re-used.
  EXPECT_GT(insert("area", "/c/c.png", std::nullopt, "2026-01-01T00:00:02Z"), 3);
}

TEST_F(DbTest, CountAndPaths) {
  EXPECT_EQ(ok_value(db_count(db)), 0);
  insert("area", "/c/a.png", std::nullopt, "2026-01-01T00:00:00Z");
  insert("area", "/c/a.png", std::nullopt, "2026-01-01T00:00:01Z");
  insert("gif", "/c/b.gif", std::nullopt, "2026-01-01T00:00:02Z");
  EXPECT_EQ(ok_value(db_count(db)), 3);
  auto paths = ok_value(db_all_paths(db));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/c/a.png", "/c/a.png", "/c/b.gif"}));
}

TEST_F(DbTest, CheckpointEmptiesTheWriteAheadLog) {
  const auto wal = folder / (std::string(kDatabaseFileName) + "-wal");
  // Twenty inserts make sure the log has content before the checkpoint.
  for (int i = 0; i < 20; ++i) insert("area", "/c/" + std::to_string(i), std::nullopt, "2026-01-01T00:00:00Z");
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  db_wal_checkpoint(db);
  // The checkpoint copies the log into the database and truncates the log to zero bytes; the rows
  // and the file's integrity survive.
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);
  EXPECT_EQ(count(), "20");
  EXPECT_EQ(reader.value("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace morvane
