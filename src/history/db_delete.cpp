// The deleting operations. Each answers exactly the rows it deleted: clear and prune select and delete in
// one statement inside a savepoint, so rows tied at the edge of the kept set cannot be picked differently
// by a separate selection, and a failure part-way leaves every row in place.
#include <functional>

#include "base/timestamp.hpp"
#include "history/db.hpp"
#include "history/statement.hpp"

namespace morvane {

using sql::run_operation;
using sql::Statement;

namespace {

std::vector<RemovedCapture> delete_returning(Db& db, const std::string& text,
                                             const std::function<void(Statement&)>& bind) {
  sql::Savepoint savepoint(db.handle());
  std::vector<RemovedCapture> removed;
  {
    Statement remove(db.handle(), text);
    bind(remove);
    while (remove.step()) removed.push_back({remove.text_column(0), remove.optional_text_column(1)});
  }  // finalized before the savepoint is released
  savepoint.commit();
  return removed;
}

}  // namespace

DbResult<std::optional<RemovedCapture>> db_delete_by_id(Db& db, std::int64_t id) {
  return run_operation([&] {
    std::optional<RemovedCapture> pair;
    {
      Statement select(db.handle(), "SELECT path, thumb_path FROM captures WHERE id = ?1");
      select.bind_int64(1, id);
      if (select.step()) pair = RemovedCapture{select.text_column(0), select.optional_text_column(1)};
    }
    Statement remove(db.handle(), "DELETE FROM captures WHERE id = ?1");
    remove.bind_int64(1, id);
    remove.run();
    return pair;
  });
}

DbResult<std::optional<std::string>> db_delete_by_path(Db& db, std::string_view path) {
  return run_operation([&] {
    std::optional<std::string> thumb;
    {
      Statement select(db.handle(), "SELECT thumb_path FROM captures WHERE path = ?1");
      select.bind_text(1, path);
      if (select.step()) thumb = select.optional_text_column(0);
    }
    Statement remove(db.handle(), "DELETE FROM captures WHERE path = ?1");
    remove.bind_text(1, path);
    remove.run();
    return thumb;
  });
}

DbResult<std::vector<RemovedCapture>> db_clear(Db& db) {
  return run_operation(
      [&] { return delete_returning(db, "DELETE FROM captures RETURNING path, thumb_path", [](Statement&) {}); });
}

DbResult<std::vector<RemovedCapture>> db_prune(Db& db, std::string_view cutoff, std::int64_t keep_count) {
  // The cut-off is compared as an instant when it reads as one (the pruning routine always writes one);
  // the empty text matches no row either way.
  const std::string key = sql::kUtcCreatedAt;
  const std::string age_rule = parse_timestamp_text(cutoff)
                                   ? key + " < strftime('%Y-%m-%dT%H:%M:%fZ', ?1)"
                                   : std::string("created_at < ?1");
  const std::string text = "DELETE FROM captures\n  WHERE " + age_rule +
                           "\n  OR id NOT IN (SELECT id FROM captures ORDER BY " + key +
                           " DESC, id DESC LIMIT ?2)\n  RETURNING path, thumb_path";
  return run_operation([&] {
    return delete_returning(db, text, [&](Statement& s) {
      s.bind_text(1, cutoff);
      s.bind_int64(2, keep_count);
    });
  });
}

}  // namespace morvane
