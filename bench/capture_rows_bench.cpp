// Finding a capture's history rows in delete_capture and overwrite_capture, on 100,000 rows saved under a
// linked captures folder. Figures are the time the history lock is held, p50/p95 in milliseconds, each
// against a baseline of this same run on the same rows:
//   - "scan": every recorded path read under the lock, and the folder of each with the capture's file name
//     resolved there (how the commands found the rows before the path index);
//   - "no index": the lookups of today's commands on a copy of the database without the path index.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "history/recorded_paths.hpp"
#include "history/db.hpp"

namespace {

using namespace morvane;
namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kRepetitions = 40;

void fail(const std::string& what) {
  std::fprintf(stderr, "capture_rows_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Figures {
  double p50_ms = 0;
  double p95_ms = 0;
};

// The bodies in turn, round after round (one uncounted warm-up), so a change of load falls on all alike.
std::vector<Figures> measure_interleaved(const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> ms(bodies.size());
  for (int i = 0; i <= kRepetitions; ++i)
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      const auto start = std::chrono::steady_clock::now();
      bodies[b]();
      const auto end = std::chrono::steady_clock::now();
      if (i > 0) ms[b].push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
  std::vector<Figures> out;
  for (auto& m : ms) {
    std::sort(m.begin(), m.end());
    const auto at = [&](double q) { return m[std::min(m.size() - 1, static_cast<std::size_t>(q * m.size()))]; };
    out.push_back({at(0.50), at(0.95)});
  }
  return out;
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) fail(std::string(sql) + ": " + (message ? message : ""));
}

// The rows the scan kept: same text, or the same file name in a folder that resolves to the capture's.
std::vector<std::string> scan_for(const std::vector<std::string>& recorded, const std::string& request,
                                  const fs::path& canonical) {
  const std::string name = canonical.filename().string();
  std::vector<std::string> out;
  for (const std::string& path : recorded) {
    bool same = path == request || path == canonical.string();
    if (!same && path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') {
      std::unique_ptr<char, decltype(&::free)> parent(
          ::realpath(path.substr(0, path.size() - name.size()).c_str(), nullptr), &::free);
      same = parent && fs::path(parent.get()) == canonical.parent_path();
    }
    if (same) out.push_back(path);
  }
  return out;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "morvane-capture-rows-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  const fs::path root = pattern;
  const fs::path captures = root / "captures", link = root / "Caps";
  fs::create_directories(captures);
  fs::create_directory_symlink(captures, link);

  DbResult<Db> opened = db_open(root / "indexed");
  if (!opened) fail(opened.error());
  Db& db = opened.value();
  exec(db.handle(), "BEGIN");
  for (int i = 0; i < kRows; ++i) {
    const std::string name = "Screenshot " + std::to_string(i) + ".png";
    if (!db_insert(db, "area", (link / name).string(), (root / "thumbs" / name).string(), 1920, 1080,
                   "2026-01-01T10:00:00+01:00"))
      fail("insert");
  }
  exec(db.handle(), "COMMIT");
  db_wal_checkpoint(db);
  fs::create_directories(root / "bare");
  fs::copy_file(root / "indexed" / kDatabaseFileName, root / "bare" / kDatabaseFileName);
  DbResult<Db> bare_opened = db_open(root / "bare");
  if (!bare_opened) fail(bare_opened.error());
  Db& bare = bare_opened.value();
  exec(bare.handle(), "DROP INDEX idx_captures_path");

  // The editor sends the canonical path of a capture in the middle of the history.
  const std::string name = "Screenshot " + std::to_string(kRows / 2) + ".png";
  const fs::path canonical = captures / name;
  const std::string request = canonical.string();
  std::mutex lock;  // stands for the history lock: what runs while it is held is what is timed
  std::size_t found_scan = 0, found_indexed = 0;

  const auto scan_update = [&] {
    std::lock_guard<std::mutex> held(lock);
    DbResult<std::vector<std::string>> recorded = db_all_paths(db);
    if (!recorded) fail(recorded.error());
    const std::vector<std::string> rows = scan_for(recorded.value(), request, canonical);
    for (const std::string& path : rows) (void)db_update_dimensions(db, path, 800, 600, std::nullopt);
    found_scan = rows.size();
  };
  const auto indexed_update = [&](Db& target) {
    return [&] {
      const std::vector<std::string> spellings = recorded_spellings(request, canonical, link);  // before the lock
      std::lock_guard<std::mutex> held(lock);
      for (const std::string& path : spellings) (void)db_update_dimensions(target, path, 800, 600, std::nullopt);
      found_indexed = spellings.size();
    };
  };
  std::vector<double> delete_ms;
  const auto indexed_delete = [&] {
    const std::vector<std::string> spellings = recorded_spellings(request, canonical, link);  // before the lock
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> held(lock);
      for (const std::string& path : spellings) (void)db_delete_by_path(db, path);
    }
    delete_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Put back for the next round, untimed.
    (void)db_insert(db, "area", (link / name).string(), std::nullopt, 1920, 1080, "2026-01-01T10:00:00+01:00");
  };

  const std::vector<Figures> f =
      measure_interleaved({scan_update, indexed_update(db), indexed_update(bare), indexed_delete});
  std::sort(delete_ms.begin() + 1, delete_ms.end());  // the first is the warm-up round
  const double delete_p50 = delete_ms[1 + (delete_ms.size() - 1) / 2];
  std::printf("capture rows in %d, lock held: p50 / p95 ms, ratio = p50 / scan p50 (%d runs)\n", kRows, kRepetitions);
  std::printf("  scan (all paths + resolve same-name folders): %8.3f / %8.3f  (%zu row)\n", f[0].p50_ms, f[0].p95_ms,
              found_scan);
  std::printf("  overwrite, path index (%zu spellings):        %8.3f / %8.3f  ratio %.4f\n", found_indexed, f[1].p50_ms,
              f[1].p95_ms, f[1].p50_ms / f[0].p50_ms);
  std::printf("  overwrite, same lookups without the index:   %8.3f / %8.3f  ratio %.4f\n", f[2].p50_ms, f[2].p95_ms,
              f[2].p50_ms / f[0].p50_ms);
  std::printf("  delete, path index:                           %8.3f p50        ratio %.4f\n", delete_p50,
              delete_p50 / f[0].p50_ms);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
