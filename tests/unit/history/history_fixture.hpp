#pragma once
// Helpers for the history tests: a temporary folder, a database opened in it, a second connection that
// reads the file back independently, and a scoped time zone.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/db.hpp"

namespace morvane::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-history-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// TZ for the life of the object; the previous value comes back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// A plain connection of its own to a database file: what another process would see.
class Reader {
 public:
  explicit Reader(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("second connection failed");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Reader() { sqlite3_close_v2(db_); }
  sqlite3* handle() const { return db_; }

  // Every row, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::vector<std::vector<std::string>> out;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string value(const std::string& sql) const {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }
  void exec(const std::string& sql) const {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  }

 private:
  sqlite3* db_ = nullptr;
};

inline Db open_or_fail(const std::filesystem::path& folder) {
  DbResult<Db> opened = db_open(folder);
  if (!opened) throw std::runtime_error("db_open failed: " + opened.error());
  return std::move(opened.value());
}

template <class T>
T ok_value(DbResult<T> result) {
  if (!result) throw std::runtime_error("operation failed: " + result.error());
  return std::move(result.value());
}

}  // namespace morvane::test
