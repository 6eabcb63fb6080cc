#pragma once
// Small RAII pieces over the SQLite C API for the operations in this folder. A failing step throws
// SqlFailure with the engine's message, read at once; every operation catches it at its boundary
// (run_operation) and answers DbError, so nothing is thrown through the caller's Db lock.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "history/db.hpp"

namespace morvane::sql {

struct SqlFailure {
  std::string text;
};

// The connection's current error message.
std::string engine_message(sqlite3* db);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view text);
  ~Statement();  // finalizes, whatever state the statement is in
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind_text(int index, std::string_view value);
  void bind_optional_text(int index, const std::optional<std::string>& value);
  void bind_int64(int index, std::int64_t value);

  // True while a row is ready, false when the statement is done.
  bool step();
  // Steps to the end (statements without rows).
  void run();

  // Strict readers: a column of another storage type fails, nothing is converted.
  std::int64_t int64_column(int column);
  std::uint32_t u32_column(int column);
  std::string text_column(int column);
  std::optional<std::string> optional_text_column(int column);

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  void check_bind(int rc);
  void expect_type(int column, int type);
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a batch of statements without rows.
void exec(sqlite3* db, const char* text);

// A savepoint: released by commit(), rolled back when left without it. Works inside or outside an
// enclosing transaction.
class Savepoint {
 public:
  explicit Savepoint(sqlite3* db);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  void commit();

 private:
  sqlite3* db_;
  bool open_ = true;
};

// Runs one operation's body and turns a SqlFailure into the operation's error.
template <class Body>
auto run_operation(Body&& body) -> DbResult<decltype(body())> {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (const SqlFailure& failure) {
    return DbError{failure.text};
  }
}

// The UTC form of created_at, as indexed: instants compare correctly as text in this form.
inline constexpr const char* kUtcCreatedAt = "strftime('%Y-%m-%dT%H:%M:%fZ', created_at)";

}  // namespace morvane::sql
