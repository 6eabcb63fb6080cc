// Inserting, updating, listing and counting rows.
#include "base/timestamp.hpp"
#include "history/db.hpp"
#include "history/statement.hpp"

namespace morvane {

using sql::run_operation;
using sql::Statement;

namespace {

// A bound that reads as a time is compared as an instant, through the same conversion as the indexed key;
// any other text keeps the byte-wise comparison with created_at, written +created_at so that the planner
// still reads the rows in order from the UTC index instead of sorting a range of the text index.
std::string bound_piece(const std::string& bound, const char* op, std::size_t number) {
  // The number is the bound's position in the params list, so the caller pushes the bound first
  // and passes the new size.
  const std::string placeholder = "?" + std::to_string(number);
  // Only text that parse_timestamp_text accepts goes through strftime, the same conversion the
  // indexed UTC key applies to created_at.
  if (parse_timestamp_text(bound))
    return std::string(" AND ") + sql::kUtcCreatedAt + " " + op + " strftime('%Y-%m-%dT%H:%M:%fZ', " +
           placeholder + ")";
  return std::string(" AND +created_at ") + op + " " + placeholder;
}

}  // namespace

DbResult<std::int64_t> db_insert(Db& db, std::string_view capture_type, std::string_view path,
                                 const std::optional<std::string>& thumb_path, std::uint32_t width,
                                 std::uint32_t height, std::string_view created_at) {
  return run_operation([&] {
    Statement insert(db.handle(),
                     "INSERT INTO captures (type, path, thumb_path, width, height, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind_text(1, capture_type);
    insert.bind_text(2, path);
    insert.bind_optional_text(3, thumb_path);
    insert.bind_int64(4, width);
    insert.bind_int64(5, height);
    insert.bind_text(6, created_at);
    insert.run();
    // Read on the same connection right after the insert, while the caller still holds the Db
    // lock, so no other insert can come between.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db.handle()));
  });
}

DbResult<void> db_update_dimensions(Db& db, std::string_view path, std::uint32_t width, std::uint32_t height,
                                    const std::optional<std::string>& thumb_path) {
  return run_operation([&] {
    // COALESCE keeps the stored thumbnail when ?4 is bound as NULL. Width and height are replaced
    // on every row with the path, and a path with no rows changes nothing without failing.
    Statement update(db.handle(),
                     "UPDATE captures SET width = ?2, height = ?3, thumb_path = COALESCE(?4, thumb_path) "
                     "WHERE path = ?1");
    update.bind_text(1, path);
    update.bind_int64(2, width);
    update.bind_int64(3, height);
    update.bind_optional_text(4, thumb_path);
    update.run();
  });
}

ListQuery build_list_query(const std::optional<std::string>& capture_type, const std::optional<std::string>& from,
                           const std::optional<std::string>& to) {
  ListQuery query;
  // WHERE 1=1 lets each present filter append with a leading AND, whichever filters are given.
  query.sql = "SELECT id, type, path, thumb_path, width, height, created_at, tags FROM captures WHERE 1=1";
  if (capture_type) {
    query.params.push_back(*capture_type);
    // The placeholder is the param count after the push. Type alone is ?1; type, from and to
    // become ?1, ?2 and ?3; only to makes to ?1.
    query.sql += " AND type = ?" + std::to_string(query.params.size());
  }
  if (from) {
    query.params.push_back(*from);
    query.sql += bound_piece(*from, ">=", query.params.size());
  }
  if (to) {
    query.params.push_back(*to);
    query.sql += bound_piece(*to, "<=", query.params.size());
  }
  // The UTC key with id as tie-break matches the expression indexes of the schema. The limit is
  // written into the text rather than bound.
  query.sql += std::string(" ORDER BY ") + sql::kUtcCreatedAt + " DESC, id DESC LIMIT " + std::to_string(kListLimit);
  return query;
}

DbResult<std::vector<HistoryEntry>> db_list(Db& db, const std::optional<std::string>& capture_type,
                                            const std::optional<std::string>& from,
                                            const std::optional<std::string>& to) {
  return run_operation([&] {
    const ListQuery query = build_list_query(capture_type, from, to);
    Statement select(db.handle(), query.sql);
    // Every parameter, the type and both bounds alike, is bound as text; placeholders start at 1.
    for (std::size_t i = 0; i < query.params.size(); ++i) select.bind_text(static_cast<int>(i + 1), query.params[i]);
    std::vector<HistoryEntry> entries;
    while (select.step()) {
      HistoryEntry entry;
      entry.id = select.int64_column(0);
      entry.capture_type = select.text_column(1);
      entry.path = select.text_column(2);
      entry.thumb_path = select.optional_text_column(3);
      entry.width = select.u32_column(4);
      entry.height = select.u32_column(5);
      entry.created_at = select.text_column(6);
      entry.tags = select.text_column(7);
      entries.push_back(std::move(entry));
    }
    return entries;
  });
}

DbResult<std::int64_t> db_count(Db& db) {
  return run_operation([&] {
    Statement count(db.handle(), "SELECT COUNT(*) FROM captures");
    // COUNT(*) always yields one row, so an empty step is reported as a SqlFailure like an engine
    // error.
    if (!count.step()) throw sql::SqlFailure{"COUNT(*) returned no row"};
    return count.int64_column(0);
  });
}

DbResult<std::vector<std::string>> db_all_paths(Db& db) {
  return run_operation([&] {
    // Paths come in table order, duplicates included; each one is stat'ed by the storage command.
    Statement select(db.handle(), "SELECT path FROM captures");
    std::vector<std::string> paths;
    while (select.step()) paths.push_back(select.text_column(0));
    return paths;
  });
}

}  // namespace morvane
