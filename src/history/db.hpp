#pragma once
// The history database: the SQLite table `captures` in "morvane.db" of the application data folder. This is
// the only place that speaks SQL. The operations take the open connection (the caller holds the `Db` lock
// for the whole call) and answer a value or the engine's error text; they never lock, never touch image
// files and never emit events. Every statement is finalized before an operation returns, so no statement
// is left running when the caller unlocks.
//
// Times are compared as instants, not as text: rows keep created_at exactly as written (local time with
// its offset), but filters, the newest-first order and pruning use its UTC form, with the id as tie-break,
// so an offset change (daylight saving, a zone change, UTC bounds from the pages) cannot reorder them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/command_error.hpp"
#include "base/json.hpp"

struct sqlite3;

namespace morvane {

// The connection. Move-only; it is closed only when the last owner goes, which in the running program is
// never (the process ends by _exit).
class Db {
 public:
  explicit Db(sqlite3* connection) : connection_(connection) {}
  Db(Db&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  Db& operator=(Db&&) = delete;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  sqlite3* handle() const { return connection_; }

 private:
  sqlite3* connection_;
};

// A value or the error text of the step that failed.
struct DbError {
  std::string text;
};

template <class T>
class DbResult {
 public:
  DbResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  DbResult(DbError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_).text; }
  // The value, or CommandError with the error text. Call it after the Db lock is released: an exception
  // that leaves a locked scope poisons the lock.
  T take_or_throw() {
    if (!ok()) throw CommandError(error());
    return std::move(value());
  }

 private:
  std::variant<T, DbError> state_;
};

template <>
class DbResult<void> {
 public:
  DbResult() = default;
  DbResult(DbError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->text; }
  void take_or_throw() const {
    if (!ok()) throw CommandError(error());
  }

 private:
  std::optional<DbError> error_;
};

// One row as the pages see it.
struct HistoryEntry {
  std::int64_t id = 0;
  std::string capture_type;
  std::string path;
  std::optional<std::string> thumb_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string created_at;
  std::string tags;

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// {"id", "captureType", "path", "thumbPath" (null when absent), "width", "height", "createdAt", "tags"}
Json history_entry_json(const HistoryEntry& entry);
Json history_entries_json(const std::vector<HistoryEntry>& entries);

// The files of a deleted row, for the caller to remove.
struct RemovedCapture {
  std::string path;
  std::optional<std::string> thumb_path;

  friend bool operator==(const RemovedCapture&, const RemovedCapture&) = default;
};

inline constexpr const char* kDatabaseFileName = "morvane.db";
inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr int kListLimit = 10000;

// Creates the folder (and missing parents, mode 0700), opens "morvane.db" in it and runs the schema batch
// with WAL journaling.
DbResult<Db> db_open(const std::filesystem::path& data_dir);

// The history of this start, and what became of an unusable file.
struct OpenedHistory {
  Db db;
  std::optional<std::filesystem::path> set_aside;  // where the unusable file now lies
  std::string reason;                              // why it could not be used
};

// As db_open, but a "morvane.db" that holds no history of ours (not a database, damaged, or a captures
// table without our columns) is renamed to "morvane.db.corrupt" (".2" and on when taken) and a fresh one
// is opened. A table that only lacks our indexes is kept and gets them. Any other failure (permissions, a
// full disk, a lock held too long) keeps the file where it is and answers the error.
DbResult<OpenedHistory> db_open_setting_aside(const std::filesystem::path& data_dir);

DbResult<std::int64_t> db_insert(Db& db, std::string_view capture_type, std::string_view path,
                                 const std::optional<std::string>& thumb_path, std::uint32_t width,
                                 std::uint32_t height, std::string_view created_at);

// Every row with this path gets the new size; an absent thumbnail keeps the stored one.
DbResult<void> db_update_dimensions(Db& db, std::string_view path, std::uint32_t width, std::uint32_t height,
                                    const std::optional<std::string>& thumb_path);

// Newest first, at most kListLimit. A present filter is a filter even when empty. A bound that reads as an
// RFC 3339 time is compared as an instant; any other bound text is compared byte-wise with created_at.
DbResult<std::vector<HistoryEntry>> db_list(Db& db, const std::optional<std::string>& capture_type,
                                            const std::optional<std::string>& from,
                                            const std::optional<std::string>& to);

// The statement db_list runs and its parameters (?1, ?2, ... in this order).
struct ListQuery {
  std::string sql;
  std::vector<std::string> params;
};
ListQuery build_list_query(const std::optional<std::string>& capture_type, const std::optional<std::string>& from,
                           const std::optional<std::string>& to);

// No pair when no row has the id; any engine failure fails before anything is deleted.
DbResult<std::optional<RemovedCapture>> db_delete_by_id(Db& db, std::int64_t id);

// Deletes every row with the path; answers the thumbnail path of one of them (none when no row or NULL).
// Like db_delete_by_id, a failing selection fails before anything is deleted.
DbResult<std::optional<std::string>> db_delete_by_path(Db& db, std::string_view path);

// Deletes every row and answers exactly the rows deleted; on any failure nothing is deleted.
DbResult<std::vector<RemovedCapture>> db_clear(Db& db);

DbResult<std::int64_t> db_count(Db& db);
DbResult<std::vector<std::string>> db_all_paths(Db& db);

// Deletes the rows older than the cut-off (an empty cut-off: none by age) and the rows beyond the
// keep_count newest (-1: none by count), and answers exactly the rows deleted; on any failure nothing is
// deleted. Newest means the latest instant, the greater id among equal instants.
DbResult<std::vector<RemovedCapture>> db_prune(Db& db, std::string_view cutoff, std::int64_t keep_count);

// "PRAGMA wal_checkpoint(TRUNCATE);": folds the write-ahead log into the database and empties it.
// Failures are ignored.
void db_wal_checkpoint(Db& db);

}  // namespace morvane
