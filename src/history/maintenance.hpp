#pragma once
// Retention pruning and write-ahead-log checkpoints, and the history's part of start-up and quit: opening
// the database, the maintenance and checkpoint threads, the last checkpoint.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "base/timestamp.hpp"
#include "history/db.hpp"

namespace morvane {

class App;

inline constexpr std::chrono::milliseconds kWalCheckpointInterval{300'000};
inline constexpr std::int64_t kSecondsPerDay = 86400;
// The desktop notification of a start whose history file had to be kept aside.
inline constexpr const char* kHistoryResetTitle = "Capture history started anew";

// The timestamp text of `days` days before `now`, with the offset in force at that instant; the empty text
// (no age rule) when days < 1, when days × 86400 overflows, or when the instant falls before the Unix
// epoch (no capture can be older, so nothing is lost).
std::string retention_cutoff_text(std::int64_t days, Instant now);

// Removes the entries older than `days` days or beyond the `max_items` newest (a limit below 1 is off),
// with their capture files and thumbnails (not their project files), and emits "history-changed" when
// anything went. Answers how many entries were removed. Both limits off: 0 at once, without locking.
DbResult<std::uint64_t> prune_history(App& app, std::int64_t days, std::int64_t max_items);

// Opens the history database in the data folder and puts it in the state; throws with the cause. A file
// that holds no history is kept aside under a new name, logged and notified once, and a fresh one opened.
void open_history_database(App& app, const std::filesystem::path& data_dir);
// The bodies of the start-up threads: the maintenance once (run_startup_db_maintenance), the checkpoints
// every kWalCheckpointInterval (run_wal_checkpoints).
void startup_db_maintenance_thread(App& app);
void wal_checkpoint_thread(App& app);
// "PRAGMA wal_checkpoint(TRUNCATE);" under the database lock; skipped when there is no database or its
// lock is poisoned.
void quit_checkpoint(App& app);

// The start-up thread's body: prune with the retention settings, log the outcome, then checkpoint.
void run_startup_db_maintenance(App& app);

// The periodic thread's body: sleep `interval`, checkpoint, and again, until `stop` is requested (never, in
// the running program). A poisoned database lock skips that checkpoint. The App is touched only after
// each sleep.
void run_wal_checkpoints(App& app, std::chrono::milliseconds interval, std::stop_token stop);

}  // namespace morvane
