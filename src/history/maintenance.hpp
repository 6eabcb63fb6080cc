#pragma once
// Retention pruning and write-ahead-log checkpoints. The start-up hooks (open_history_database,
// startup_db_maintenance_thread, wal_checkpoint_thread, quit_checkpoint) are declared in app/hooks.hpp and
// defined in maintenance.cpp.
#include <chrono>
#include <cstdint>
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

// The start-up thread's body: prune with the retention settings, log the outcome, then checkpoint.
void run_startup_db_maintenance(App& app);

// The periodic thread's body: sleep `interval`, checkpoint, and again, until `stop` is requested (never, in
// the running program). A poisoned database lock skips that checkpoint. The App is touched only after
// each sleep.
void run_wal_checkpoints(App& app, std::chrono::milliseconds interval, std::stop_token stop);

}  // namespace morvane
