// The history commands. Each holds the Db lock for its database steps only; files are removed
// (history/capture_removal.hpp), sizes read and "history-changed" emitted after the unlock.
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.hpp"
#include "history/capture_removal.hpp"
#include "history/commands.hpp"
#include "history/db.hpp"
#include "history/events.hpp"
#include "history/maintenance.hpp"
#include "history/statement.hpp"

namespace morvane {

namespace {

Guarded<Db>& history_db(App& app) {
  const std::shared_ptr<Guarded<Db>>& db = app.state().db;
  if (!db) throw CommandError("history database is not open");
  return *db;
}

// The files of every removed capture, then "history-changed" (the rows are gone either way); a file that
// could not go is the reply, "delete failed: " and the first such step.
void remove_files_and_notify(App& app, const std::vector<RemovedCapture>& removed) {
  std::optional<Failure> failed;
  for (const RemovedCapture& capture : removed)
    if (Result<> gone = remove_capture_files(app, capture); !gone.ok() && !failed) failed = gone.failure();
  notify_history_changed(app);
  if (failed) throw CommandError("delete failed: " + failed->text());
}

// Every id in one savepoint: a failure at any id rolls back the rows deleted before it, so no row goes
// without its files and the page's list stays true.
DbResult<std::vector<RemovedCapture>> delete_ids(Db& db, const std::vector<std::int64_t>& ids) {
  std::vector<RemovedCapture> removed;
  try {
    sql::Savepoint savepoint(db.handle());
    for (std::int64_t id : ids) {
      DbResult<std::optional<RemovedCapture>> one = db_delete_by_id(db, id);
      if (!one) return DbError{one.error()};  // the savepoint rolls back
      if (one.value()) removed.push_back(std::move(*one.value()));
    }
    savepoint.commit();
  } catch (const sql::SqlFailure& failure) {
    return DbError{failure.text};
  }
  return removed;
}

}  // namespace

CommandOutput cmd_history_list(App& app, const CommandCall& call) {
  const std::optional<std::string> capture_type = call.args.text_or_null("captureType");
  const std::optional<std::string> from = call.args.text_or_null("from");
  const std::optional<std::string> to = call.args.text_or_null("to");
  DbResult<std::vector<HistoryEntry>> entries = [&] {
    auto lock = history_db(app).lock();
    return db_list(*lock, capture_type, from, to);
  }();
  return history_entries_json(entries.take_or_throw());
}

CommandOutput cmd_history_delete(App& app, const CommandCall& call) {
  const std::int64_t id = call.args.i64("id");
  DbResult<std::optional<RemovedCapture>> removed = [&] {
    auto lock = history_db(app).lock();
    return db_delete_by_id(*lock, id);
  }();
  std::vector<RemovedCapture> pairs;
  if (std::optional<RemovedCapture> pair = removed.take_or_throw()) pairs.push_back(std::move(*pair));
  remove_files_and_notify(app, pairs);
  return nullptr;
}

CommandOutput cmd_history_delete_many(App& app, const CommandCall& call) {
  const std::vector<std::int64_t> ids = call.args.i64_array("ids");
  DbResult<std::vector<RemovedCapture>> removed = [&] {
    auto lock = history_db(app).lock();
    return delete_ids(*lock, ids);
  }();
  remove_files_and_notify(app, removed.take_or_throw());
  return nullptr;
}

CommandOutput cmd_history_clear(App& app, const CommandCall&) {
  DbResult<std::vector<RemovedCapture>> removed = [&] {
    auto lock = history_db(app).lock();
    return db_clear(*lock);
  }();
  remove_files_and_notify(app, removed.take_or_throw());
  return nullptr;
}

CommandOutput cmd_history_storage(App& app, const CommandCall&) {
  DbResult<std::vector<std::string>> paths = DbError{""};
  DbResult<std::int64_t> count = DbError{""};
  {
    auto lock = history_db(app).lock();
    paths = db_all_paths(*lock);
    if (paths) count = db_count(*lock);
  }
  const std::vector<std::string> files = paths.take_or_throw();
  const std::int64_t rows = count.take_or_throw();
  std::uint64_t bytes = 0;
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
  }
  Json reply = Json::object();
  reply["bytes"] = bytes;
  reply["count"] = rows;
  return reply;
}

CommandOutput cmd_history_prune(App& app, const CommandCall& call) {
  const std::int64_t days = call.args.i64("days");
  const std::int64_t max_items = call.args.i64("maxItems");
  return Json(prune_history(app, days, max_items).take_or_throw());
}

}  // namespace morvane
