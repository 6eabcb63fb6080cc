// A history file that holds no history of ours is kept aside and a fresh one started; one that only
// lacks newer indexes is kept and gets them; any other failure leaves the file alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "history/maintenance.hpp"
#include "history/maintenance.hpp"
#include "history_fixture.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using test::ok_value;
using test::Reader;
using test::TempFolder;

// Reads the whole file as raw bytes, so a set-aside copy can be compared byte for byte with what
// was there before opening.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A database written by someone else's SQL.
void write_database(const fs::path& file, const std::string& sql) {
  // Writes through SQLite directly, not through the history code, so the file holds exactly the
  // given SQL and nothing the history code would add; ASSERT_EQ returns from this void helper if
  // the open fails.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  // The engine's message is streamed only when there is one; sqlite3_free accepts the null left by
  // a successful exec.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// Our table as an older build made it: the columns, none of the indexes added since.
constexpr const char* kOlderBuild =
    "CREATE TABLE captures (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, path TEXT NOT NULL, "
    "thumb_path TEXT, width INTEGER NOT NULL, height INTEGER NOT NULL, created_at TEXT NOT NULL, "
    "tags TEXT NOT NULL DEFAULT '');"
    "INSERT INTO captures (type, path, width, height, created_at) VALUES "
    "('area', '/c/kept.png', 3, 4, '2026-01-01T00:00:00+00:00');";

// One scenario: how to fill the data folder, then what opening should report, and how many rows
// the opened history should hold.
struct Case {
  const char* name;
  std::function<void(const fs::path& data)> prepare;
  std::optional<std::string> reason;  // why the file was set aside; none: it was used
  // The expected name of the set-aside copy inside the data folder; null when the file is used as
  // it stands.
  const char* aside_name;
  // Rows the opened history must count: 1 only for the older build's table, whose inserted row
  // survives, and 0 when a fresh file was started.
  std::int64_t rows_after;
};

TEST(DbSetAside, OnlyAFileWithoutOurHistoryIsKeptAsideAndAFreshOneOpened) {
  // 4096 bytes that do not begin with a SQLite header, so the engine answers "file is not a
  // database" at the schema step rather than failing to open.
  const std::string junk(4096, 'j');
  const Case cases[] = {
      {"not a database", [&](const fs::path& d) { std::ofstream(d / kDatabaseFileName) << junk; },
       "create schema: file is not a database", "morvane.db.corrupt", 0},
      {"another schema",
       [](const fs::path& d) {
         write_database(d / kDatabaseFileName, "CREATE TABLE captures (id INTEGER PRIMARY KEY, path TEXT);"
                                               "INSERT INTO captures (path) VALUES ('/x');");
       },
       "create schema: the captures table has no column type", "morvane.db.corrupt", 0},
      {"an earlier file kept aside is not replaced",
       [&](const fs::path& d) {
         // A copy left by an earlier start already holds the plain name, so the new copy must take
         // the ".2" name and the earlier one must keep its bytes.
         std::ofstream(d / "morvane.db.corrupt") << "earlier";
         std::ofstream(d / kDatabaseFileName) << junk;
       },
       "create schema: file is not a database", "morvane.db.corrupt.2", 0},
      {"an older build's table gets the new indexes",
       [](const fs::path& d) { write_database(d / kDatabaseFileName, kOlderBuild); }, std::nullopt, nullptr, 1},
      {"an empty file is an empty database", [](const fs::path& d) { std::ofstream(d / kDatabaseFileName); },
       std::nullopt, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path data = temp.path() / "data";
    fs::create_directories(data);
    c.prepare(data);
    // Taken before opening, because opening either moves this file aside or rewrites it in place.
    const std::string before = read_bytes(data / kDatabaseFileName);

    DbResult<OpenedHistory> opened = db_open_setting_aside(data);
    ASSERT_TRUE(opened) << opened.error();
    // The folder is fresh on every pass, so the count shows whether the old rows were kept or a
    // new file was started.
    EXPECT_EQ(ok_value(db_count(opened.value().db)), c.rows_after);
    Reader reader(data / kDatabaseFileName);
    // Read through a second connection: every case, whether the file was set aside, upgraded or
    // empty, must end with the path index present.
    EXPECT_EQ(reader.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_captures_path'"), "1");
    if (c.reason) {
      EXPECT_EQ(opened.value().reason, *c.reason);
      ASSERT_EQ(opened.value().set_aside, data / c.aside_name);
      EXPECT_EQ(read_bytes(data / c.aside_name), before);
      // Only the ".2" case has an earlier copy to protect.
      if (std::string(c.aside_name) != "morvane.db.corrupt") {
        EXPECT_EQ(read_bytes(data / "morvane.db.corrupt"), "earlier");
      }
    } else {
      EXPECT_FALSE(opened.value().set_aside);
      // A used file must leave no set-aside copy of any suffix behind.
      for (const auto& entry : fs::directory_iterator(data))
        EXPECT_FALSE(entry.path().filename().string().starts_with("morvane.db.corrupt")) << entry.path();
    }
  }
}

TEST(DbSetAside, ALogBesideTheUnreadableFileNeverReachesTheFreshHistory) {
  TempFolder temp;
  const fs::path data = temp.path();
  std::ofstream(data / kDatabaseFileName) << std::string(4096, 'j');
  // A log beside the unreadable file would be applied to whatever database takes that name next
  // unless it is dropped or moved with the file.
  std::ofstream(data / "morvane.db-wal") << "log of the unreadable file";
  DbResult<OpenedHistory> opened = db_open_setting_aside(data);
  ASSERT_TRUE(opened) << opened.error();
  // The engine drops a log it cannot read when it closes the file; whatever is left goes with the file and
  // never reaches the fresh history.
  EXPECT_NE(read_bytes(data / "morvane.db-wal"), "log of the unreadable file");
  // The fresh history holds nothing from the old file or its log.
  EXPECT_EQ(ok_value(db_count(opened.value().db)), 0);
}

TEST(DbSetAside, AFileThatCannotBeOpenedStaysWhereItIs) {
  TempFolder temp;
  // A folder at the file's path fails at the open step, which is not a reason to move anything.
  fs::create_directories(temp.path() / kDatabaseFileName);  // a folder in the file's place
  DbResult<OpenedHistory> opened = db_open_setting_aside(temp.path());
  ASSERT_FALSE(opened);
  // The error names the step and the path, the same form db_open reports.
  EXPECT_EQ(opened.error(), "open " + (temp.path() / kDatabaseFileName).string() + ": unable to open database file");
  EXPECT_TRUE(fs::is_directory(temp.path() / kDatabaseFileName));
  // Nothing was set aside.
  EXPECT_FALSE(fs::exists(temp.path() / "morvane.db.corrupt"));
}

TEST(DbSetAside, TheStartLogsTheNewNameAndTellsTheUserOnce) {
  test::AppFixture first;
  fs::create_directories(first.data_dir());
  std::ofstream(first.data_dir() / kDatabaseFileName) << std::string(4096, 'j');
  {
    test::StderrCapture err;
    // The whole reset is reported in one stderr line carrying the reason, the new name and the
    // fact that an empty history started.
    open_history_database(first.app, first.data_dir());
    EXPECT_EQ(err.text(), "[history] create schema: file is not a database; the file was kept as " +
                              (first.data_dir() / "morvane.db.corrupt").string() +
                              " and a new, empty history started\n");
  }
  ASSERT_TRUE(first.app.state().db);
  // The user gets exactly one desktop notification, and its text names the set-aside file.
  ASSERT_EQ(first.fake.desktop.notifications.size(), 1u);
  EXPECT_EQ(first.fake.desktop.notifications[0].first, kHistoryResetTitle);
  EXPECT_NE(first.fake.desktop.notifications[0].second.find("morvane.db.corrupt"), std::string::npos);

  // The next start finds the fresh file: nothing more to say.
  test::AppFixture next;
  // The second start shares the first one's data, so it opens the fresh file that the first start
  // wrote.
  next.fake.desktop.data = first.fake.desktop.data;
  test::StderrCapture err;
  open_history_database(next.app, next.data_dir());
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(next.fake.desktop.notifications.empty());
  // The fresh file opens cleanly, so no second copy is made.
  EXPECT_FALSE(fs::exists(first.data_dir() / "morvane.db.corrupt.2"));
}

}  // namespace
}  // namespace morvane
