/*
 * Implements the SQLite wrappers. Statement prepares in its constructor and finalizes in its
 * destructor. Binding, stepping and reading turn every unexpected result code into SqlFailure
 * carrying the connection's message, and columns are read only when their storage type matches
 * exactly. exec runs statement batches, and Savepoint opens a fixed-name savepoint that commit
 * releases and the destructor otherwise rolls back.
 */
#include "history/statement.hpp"

namespace morvane::sql {

namespace {

// SQLITE_NULL and any unknown code both fall to the default, so error messages name them "NULL".
const char* storage_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

std::string engine_message(sqlite3* db) {
  const char* message = sqlite3_errmsg(db);
  return message ? message : "unknown database error";
}

Statement::Statement(sqlite3* db, std::string_view text) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before finalize, which may change the connection's error state;
    // finalizing a null statement is a no-op in SQLite.
    std::string message = engine_message(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw SqlFailure{std::move(message)};
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) throw SqlFailure{engine_message(db_)};
}

void Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
  check_bind(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

void Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  if (value)
    bind_text(index, *value);
  else
    check_bind(sqlite3_bind_null(stmt_, index));
}

void Statement::bind_int64(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
}

// Every code other than ROW and DONE throws, busy and constraint failures included.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqlFailure{engine_message(db_)};
}

void Statement::run() {
  // Any rows the statement yields are stepped past and discarded.
  while (step()) {
  }
}

void Statement::expect_type(int column, int type) {
  const int actual = sqlite3_column_type(stmt_, column);
  if (actual == type) return;
  const char* name = sqlite3_column_name(stmt_, column);
  throw SqlFailure{std::string("invalid column type ") + storage_type_name(actual) + " at index " +
                   std::to_string(column) + " (" + (name ? name : "?") + "), expected " +
                   storage_type_name(type)};
}

std::int64_t Statement::int64_column(int column) {
  expect_type(column, SQLITE_INTEGER);
  return sqlite3_column_int64(stmt_, column);
}

std::uint32_t Statement::u32_column(int column) {
  const std::int64_t value = int64_column(column);
  // Examples: -1 and 4294967296 fail, while 0 and 4294967295 pass.
  if (value < 0 || value > 0xFFFFFFFFll) {
    const char* name = sqlite3_column_name(stmt_, column);
    throw SqlFailure{"integer " + std::to_string(value) + " out of range at index " + std::to_string(column) +
                     " (" + (name ? name : "?") + "), expected u32"};
  }
  return static_cast<std::uint32_t>(value);
}

std::string Statement::text_column(int column) {
  expect_type(column, SQLITE_TEXT);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // A null pointer with size 0 is read as empty text; only a null pointer with a positive size
  // fails.
  if (!bytes && size > 0) throw SqlFailure{engine_message(db_)};  // out of memory while converting
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::optional_text_column(int column) {
  // Only NULL maps to nullopt; any other non-text type still fails in text_column.
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return text_column(column);
}

void exec(sqlite3* db, const char* text) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, text, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Prefers the message exec allocated, which must be released with sqlite3_free.
    std::string copy = message ? message : engine_message(db);
    sqlite3_free(message);
    throw SqlFailure{std::move(copy)};
  }
}

Savepoint::Savepoint(sqlite3* db) : db_(db) { exec(db_, "SAVEPOINT history_op"); }

Savepoint::~Savepoint() {
  if (!open_) return;
  // After some failures the engine has already rolled the whole transaction back; then these fail, harmlessly.
  sqlite3_exec(db_, "ROLLBACK TO history_op", nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "RELEASE history_op", nullptr, nullptr, nullptr);
}

void Savepoint::commit() {
  // open_ is cleared only after RELEASE succeeds; if it throws, the destructor still rolls back.
  exec(db_, "RELEASE history_op");
  open_ = false;
}

}  // namespace morvane::sql
