// Opening the database, the schema, the checkpoint and the JSON form of a row.
#include <sqlite3.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/files.hpp"
#include "history/db.hpp"
#include "history/statement.hpp"

namespace morvane {

namespace {

// Three statements of the original schema, then the UTC indexes that the listing and pruning use (the
// expressions must match sql::kUtcCreatedAt exactly for the planner to pick them). Every statement is
// idempotent and runs on every open.
constexpr const char* kSchemaBatch = R"(PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS captures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  path TEXT NOT NULL,
  thumb_path TEXT,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  tags TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_captures_created ON captures(created_at);
CREATE INDEX IF NOT EXISTS idx_captures_created_utc ON captures(strftime('%Y-%m-%dT%H:%M:%fZ', created_at));
CREATE INDEX IF NOT EXISTS idx_captures_type_created_utc
  ON captures(type, strftime('%Y-%m-%dT%H:%M:%fZ', created_at));
CREATE INDEX IF NOT EXISTS idx_captures_path ON captures(path);)";

constexpr std::array<std::string_view, 8> kColumns{"id",     "type",       "path", "thumb_path",
                                                   "width", "height", "created_at", "tags"};

// The first of our columns that an existing captures table lacks; none when the table has them all or
// does not exist yet. Reading the schema is also the first read of the file.
std::optional<std::string> missing_column(sqlite3* handle) {
  sql::Statement columns(handle, "SELECT name FROM pragma_table_info('captures')");
  std::vector<std::string> present;
  while (columns.step()) present.push_back(columns.text_column(0));
  if (present.empty()) return std::nullopt;
  for (std::string_view want : kColumns)
    if (std::find(present.begin(), present.end(), want) == present.end()) return std::string(want);
  return std::nullopt;
}

// A file the engine cannot read as a database, or one it reports damaged.
bool unreadable(sqlite3* handle) {
  const int code = sqlite3_errcode(handle) & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

struct Opened {
  std::optional<Db> db;
  std::string error;
  bool unusable = false;  // the file holds no history of ours: keeping it aside is the way out
};

Opened open_file(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = handle ? sql::engine_message(handle) : sqlite3_errstr(rc);
    const bool unusable = handle && unreadable(handle);
    sqlite3_close_v2(handle);
    return {std::nullopt, "open " + file.string() + ": " + message, unusable};
  }
  Opened out;
  out.db.emplace(handle);  // closes the connection on every way out below
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  const char* step = "create schema: ";
  try {
    if (std::optional<std::string> column = missing_column(handle)) {
      out.db.reset();
      return {std::nullopt, "create schema: the captures table has no column " + *column, true};
    }
    sql::exec(handle, kSchemaBatch);
  } catch (const sql::SqlFailure& failure) {
    const bool unusable = unreadable(handle);
    out.db.reset();
    return {std::nullopt, step + failure.text, unusable};
  }
  return out;
}

// "morvane.db.corrupt", then "morvane.db.corrupt.2" and on (set_aside_file): an earlier file kept aside is
// never replaced. The engine's log and shared-memory files go with it under the same new name.
DbResult<std::filesystem::path> set_aside(const std::filesystem::path& file) {
  std::optional<std::filesystem::path> aside;
  try {
    aside = set_aside_file(file);
  } catch (const std::runtime_error& e) {
    return DbError{"keep aside " + file.string() + ": " + e.what()};
  }
  if (!aside) return DbError{"keep aside " + file.string() + ": " + os_error_text(ENOENT)};
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path from = file, to = *aside;
    from += suffix;
    to += suffix;
    try {
      (void)move_file_new(from, to);
    } catch (const std::runtime_error&) {
      // Usually absent; the history file itself is already aside.
    }
  }
  return *aside;
}

}  // namespace

Db::~Db() {
  if (connection_) sqlite3_close_v2(connection_);
}

DbResult<Db> db_open(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return DbError{"create folder: empty path"};
  if (Result<> made = create_private_folders(data_dir); !made.ok()) return DbError{made.failure().text()};
  Opened opened = open_file(data_dir / kDatabaseFileName);
  if (!opened.db) return DbError{opened.error};
  return DbResult<Db>(std::move(*opened.db));
}

DbResult<OpenedHistory> db_open_setting_aside(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return DbError{"create folder: empty path"};
  if (Result<> made = create_private_folders(data_dir); !made.ok()) return DbError{made.failure().text()};
  const std::filesystem::path file = data_dir / kDatabaseFileName;
  Opened opened = open_file(file);
  if (opened.db) return OpenedHistory{std::move(*opened.db), std::nullopt, ""};
  if (!opened.unusable) return DbError{opened.error};
  DbResult<std::filesystem::path> aside = set_aside(file);
  if (!aside) return DbError{opened.error + "; " + aside.error()};
  Opened fresh = open_file(file);
  if (!fresh.db) return DbError{fresh.error};
  return OpenedHistory{std::move(*fresh.db), std::move(aside.value()), std::move(opened.error)};
}

void db_wal_checkpoint(Db& db) {
  sqlite3_exec(db.handle(), "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
}

Json history_entry_json(const HistoryEntry& entry) {
  Json row = Json::object();
  row["id"] = entry.id;
  row["captureType"] = entry.capture_type;
  row["path"] = entry.path;
  row["thumbPath"] = entry.thumb_path ? Json(*entry.thumb_path) : Json(nullptr);
  row["width"] = entry.width;
  row["height"] = entry.height;
  row["createdAt"] = entry.created_at;
  row["tags"] = entry.tags;
  return row;
}

Json history_entries_json(const std::vector<HistoryEntry>& entries) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(entries.size());
  for (const auto& entry : entries) list.push_back(history_entry_json(entry));
  return list;
}

}  // namespace morvane
