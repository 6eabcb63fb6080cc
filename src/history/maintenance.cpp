/*
 * Keeps the history database trimmed and its write-ahead log folded. prune_history turns the
 * retention limits into a cut-off text and a keep count. It runs db_prune under the Db lock unless
 * the lock is poisoned. After the unlock it removes each pruned capture's files, logs those that
 * fail and emits "history-changed" only when rows went. The start-up hooks open the database once,
 * prune and checkpoint at start, checkpoint on an interval and checkpoint at quit.
 */
#include "history/maintenance.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "history/capture_removal.hpp"
#include "history/events.hpp"

namespace morvane {

namespace {

// One checkpoint under the lock; skipped when there is no database or its lock is poisoned.
void checkpoint_unless_poisoned(App& app) {
  const std::shared_ptr<Guarded<Db>> db = app.state().db;
  if (!db) return;
  if (auto lock = db->lock_unless_poisoned()) db_wal_checkpoint(**lock);
}

}  // namespace

std::string retention_cutoff_text(std::int64_t days, Instant now) {
  // Days below 1 means no age rule; db_prune reads the empty text as deleting no row by age.
  if (days < 1) return "";
  std::int64_t span_seconds = 0;
  std::int64_t cutoff_seconds = 0;
  // A span or subtraction that overflows, or a cut-off before the Unix epoch, also turns the age
  // rule off instead of failing. The nanoseconds of now are kept.
  if (__builtin_mul_overflow(days, kSecondsPerDay, &span_seconds) ||
      __builtin_sub_overflow(now.unix_seconds, span_seconds, &cutoff_seconds) || cutoff_seconds < 0)
    return "";
  return timestamp_text(Instant{cutoff_seconds, now.nanoseconds});
}

DbResult<std::uint64_t> prune_history(App& app, std::int64_t days, std::int64_t max_items) {
  // With both limits off nothing is pruned, and the database is not even checked for being open.
  if (days < 1 && max_items < 1) return std::uint64_t{0};
  std::string cutoff;
  try {
    cutoff = retention_cutoff_text(days, now_instant());
  } catch (const std::range_error& e) {
    return DbError{std::string("retention cut-off: ") + e.what()};
  }
  // -1 makes LIMIT in db_prune keep every row, so only the age rule applies.
  const std::int64_t keep_count = max_items >= 1 ? max_items : -1;

  const std::shared_ptr<Guarded<Db>> db = app.state().db;
  if (!db) return DbError{"history database is not open"};
  // Starts as the poisoned-lock error, so a refused lock is answered as that.
  DbResult<std::vector<RemovedCapture>> pruned = DbError{kPoisonedLockText};
  if (auto lock = db->lock_unless_poisoned()) pruned = db_prune(**lock, cutoff, keep_count);
  if (!pruned) return DbError{pruned.error()};

  // The rows are already gone, so a file that cannot be removed is only logged and the loop goes
  // on.
  for (const RemovedCapture& capture : pruned.value())
    if (Result<> gone = remove_capture_files(app, capture); !gone.ok())
      log_line("db", "retention prune: " + gone.failure().text());
  if (!pruned.value().empty()) notify_history_changed(app);
  return static_cast<std::uint64_t>(pruned.value().size());
}

void run_startup_db_maintenance(App& app) {
  const std::int64_t days = settings_retention_days(app);
  const std::int64_t max_items = settings_retention_max(app);
  const DbResult<std::uint64_t> removed = prune_history(app, days, max_items);
  if (removed)
    log_line("db", "retention prune ran, removed " + std::to_string(removed.value()) + " item(s)");
  else
    log_line("db", "retention prune failed: " + removed.error());
  // The checkpoint runs even when pruning failed.
  checkpoint_unless_poisoned(app);
}

void run_wal_checkpoints(App& app, std::chrono::milliseconds interval, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  // Nothing else notifies this condition variable, so only the stop token or the interval ends a
  // wait.
  std::unique_lock<std::mutex> sleeping(mutex);
  while (true) {
    // Returns early only when a stop is requested; the interval counts from the end of the last checkpoint.
    if (wake.wait_for(sleeping, stop, interval, [] { return false; }) || stop.stop_requested()) return;
    checkpoint_unless_poisoned(app);
  }
}

// The start-up hooks.

void open_history_database(App& app, const std::filesystem::path& data_dir) {
  if (app.state().db) return;  // opened once per process and never replaced
  DbResult<OpenedHistory> opened = db_open_setting_aside(data_dir);
  // A file that can neither be opened nor set aside stops start-up with the error text.
  if (!opened) throw std::runtime_error(opened.error());
  app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(opened.value().db));
  // Only a set-aside file is reported: always in the log, and as a notification when a desktop
  // exists, its result ignored.
  if (const std::optional<std::filesystem::path>& aside = opened.value().set_aside) {
    log_line("history", opened.value().reason + "; the file was kept as " + aside->string() +
             " and a new, empty history started");
    if (Desktop* desktop = app.platform().desktop)
      (void)desktop->notify(kHistoryResetTitle,
                            "The history file could not be read and was kept as " + aside->filename().string() +
                                ". Your captures are untouched; new ones are listed from now on.");
  }
}

void startup_db_maintenance_thread(App& app) { run_startup_db_maintenance(app); }

// A default stop_token has no stop state, so this loop never ends by stop.
void wal_checkpoint_thread(App& app) { run_wal_checkpoints(app, kWalCheckpointInterval, std::stop_token{}); }

void quit_checkpoint(App& app) { checkpoint_unless_poisoned(app); }

}  // namespace morvane
