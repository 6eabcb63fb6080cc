#pragma once
// An App on the fake platform with its history database open, captures with real files, and helpers to
// poison the database lock and watch the write-ahead log.
#include <sqlite3.h>

#include <fstream>

#include "history/maintenance.hpp"
#include "base/timestamp.hpp"
#include "history/db.hpp"
#include "history_fixture.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane::test {

inline void poison(Guarded<Db>& db) {
  try {
    auto lock = db.lock();
    throw std::runtime_error("a task failed while holding the database");
  } catch (const std::runtime_error&) {
  }
}

struct Capture {
  std::int64_t id = 0;
  std::filesystem::path file;
  std::filesystem::path thumb;
};

struct HistoryApp {
  explicit HistoryApp(AppFixture& fixture) : f(fixture) {
    open_history_database(f.app, f.data_dir());
    std::filesystem::create_directories(captures);
    std::filesystem::create_directories(thumbs);
  }

  Guarded<Db>& db() { return *f.app.state().db; }
  std::filesystem::path wal() { return f.data_dir() / (std::string(kDatabaseFileName) + "-wal"); }
  std::uintmax_t wal_bytes() { return std::filesystem::file_size(wal()); }

  // Captures (file and thumbnail on disk, one row each) made `ages_s[i]` seconds ago, in one transaction.
  std::vector<Capture> add_captures(const std::vector<std::int64_t>& ages_s) {
    std::vector<Capture> out;
    const Instant now = now_instant();
    auto lock = db().lock();
    sqlite3_exec(lock->handle(), "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t age : ages_s) {
      Capture c;
      const std::string name = "Screenshot " + std::to_string(counter++) + ".png";
      c.file = captures / name;
      c.thumb = thumbs / name;
      std::ofstream(c.file) << "png";
      std::ofstream(c.thumb) << "thumb";
      c.id = ok_value(db_insert(*lock, "area", c.file.string(), c.thumb.string(), 8, 8,
                                timestamp_text({now.unix_seconds - age, now.nanoseconds})));
      out.push_back(c);
    }
    sqlite3_exec(lock->handle(), "COMMIT", nullptr, nullptr, nullptr);
    return out;
  }
  std::int64_t rows() {
    auto lock = db().lock();
    return ok_value(db_count(*lock));
  }
  int history_events() {
    int n = 0;
    for (const auto& name : f.fake.shell.event_names()) n += name == "history-changed";
    return n;
  }

  AppFixture& f;
  std::filesystem::path captures = f.fake.root / "Pictures" / "Morvane";
  std::filesystem::path thumbs = f.data_dir() / "thumbs";
  int counter = 0;
};

}  // namespace morvane::test
