// Opening the database, the schema, the checkpoint and the JSON form of a row.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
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
  ON captures(type, strftime('%Y-%m-%dT%H:%M:%fZ', created_at));)";

}  // namespace

Db::~Db() {
  if (connection_) sqlite3_close_v2(connection_);
}

DbResult<Db> db_open(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return DbError{"create folder: empty path"};
  if (auto error = create_private_folders(data_dir)) return DbError{*error};

  const std::filesystem::path file = data_dir / kDatabaseFileName;
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = handle ? sql::engine_message(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    return DbError{"open " + file.string() + ": " + message};
  }
  Db db(handle);  // closes the connection on every way out below
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  try {
    sql::exec(handle, kSchemaBatch);
  } catch (const sql::SqlFailure& failure) {
    return DbError{"create schema: " + failure.text};
  }
  return DbResult<Db>(std::move(db));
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
