// The history commands against a real database file and real capture files.
#include <gtest/gtest.h>

#include <fstream>

#include "actions/path_guard.hpp"
#include "command_call.hpp"
#include "maintenance_fixture.hpp"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the history commands through `call_command` against a real database and real capture and
// thumbnail files. Each test gets its own fixture.
class HistoryCommands : public ::testing::Test {
 protected:
  AppFixture f;
  HistoryApp h{f};

  // Project files live at `projects/<capture file name>.morvane` under the data folder; deletions
  // are expected to remove them too.
  fs::path project_of(const Capture& c) { return f.data_dir() / "projects" / (c.file.filename().string() + ".morvane"); }
  void write_project(const Capture& c) {
    fs::create_directories(f.data_dir() / "projects");
    std::ofstream(project_of(c)) << "{}";
  }
  bool files_present(const Capture& c) { return fs::exists(c.file) && fs::exists(c.thumb); }
  bool files_gone(const Capture& c) { return !fs::exists(c.file) && !fs::exists(c.thumb) && !fs::exists(project_of(c)); }
};

TEST_F(HistoryCommands, ListTakesMissingKeysAsNullAndAnyTextAsFilter) {
  // The reply is newest first: the capture added with 10 comes first, and the one added with 30
  // comes last.
  auto added = h.add_captures({30, 20, 10});
  const CallResult all = call_command(f.app, "history_list", Json::object());
  // Keys given explicitly as null give the same result as absent keys.
  const CallResult nulls = call_command(f.app, "history_list", {{"captureType", nullptr}, {"from", nullptr}, {"to", nullptr}});
  ASSERT_TRUE(all.json) << all.error.value_or("");
  EXPECT_EQ(all.json, nulls.json);
  ASSERT_EQ(all.json->size(), 3u);
  EXPECT_EQ((*all.json)[0]["id"], added[2].id);  // newest first
  EXPECT_EQ((*all.json)[2]["id"], added[0].id);

  // An empty string is a real filter that matches no type; it does not mean "all".
  EXPECT_EQ(call_command(f.app, "history_list", {{"captureType", ""}}).json, Json::array());
  EXPECT_EQ(call_command(f.app, "history_list", {{"captureType", "gif"}}).json, Json::array());
  EXPECT_EQ(call_command(f.app, "history_list", {{"captureType", "area"}}).json->size(), 3u);
  // A capture type of the wrong JSON type is rejected with a message naming the argument and the
  // command.
  EXPECT_EQ(*call_command(f.app, "history_list", {{"captureType", 3}}).error,
            "invalid args `captureType` for command `history_list`: invalid type: integer `3`, expected a string");
}

TEST_F(HistoryCommands, DeleteRemovesCaptureThumbnailAndProjectThenTellsThePages) {
  auto added = h.add_captures({20, 10});
  write_project(added[0]);
  // Delete answers null, removes the capture file, its thumbnail and its project file, leaves the
  // other capture alone, and sends one event.
  EXPECT_EQ(call_command(f.app, "history_delete", {{"id", added[0].id}}).json, Json(nullptr));
  EXPECT_TRUE(files_gone(added[0]));
  EXPECT_TRUE(files_present(added[1]));
  EXPECT_EQ(h.rows(), 1);
  EXPECT_EQ(h.history_events(), 1);

  // No such row, and a row whose files are already gone: still null and an event.
  EXPECT_EQ(call_command(f.app, "history_delete", {{"id", 9999}}).json, Json(nullptr));
  fs::remove(added[1].file);
  fs::remove(added[1].thumb);
  EXPECT_EQ(call_command(f.app, "history_delete", {{"id", added[1].id}}).json, Json(nullptr));
  EXPECT_EQ(h.rows(), 0);
  // An unknown id and a row whose files are already gone each still answer null and send an event,
  // so the total reaches three.
  EXPECT_EQ(h.history_events(), 3);
}

TEST_F(HistoryCommands, DeleteManySendsOneEventForAnyNumberOfIds) {
  // Even an empty id list sends one event.
  EXPECT_EQ(call_command(f.app, "history_delete_many", {{"ids", Json::array()}}).json, Json(nullptr));
  EXPECT_EQ(h.history_events(), 1);

  auto added = h.add_captures({40, 30, 20, 10});
  write_project(added[1]);
  // The unknown id 12345 is skipped. The two real ids go, and the whole call sends just one event,
  // bringing the total to two.
  EXPECT_EQ(call_command(f.app, "history_delete_many", {{"ids", {added[1].id, 12345, added[3].id}}}).json,
            Json(nullptr));
  EXPECT_TRUE(files_gone(added[1]));
  EXPECT_TRUE(files_gone(added[3]));
  EXPECT_TRUE(files_present(added[0]));
  EXPECT_TRUE(files_present(added[2]));
  EXPECT_EQ(h.rows(), 2);
  EXPECT_EQ(h.history_events(), 2);
}

TEST_F(HistoryCommands, DeleteManyFailingAtTheSecondIdKeepsEveryRowAndFile) {
  auto added = h.add_captures({30, 20, 10});
  Reader reader(f.data_dir() / kDatabaseFileName);
  // A trigger aborts the delete of the second id only. The first id's delete must be rolled back,
  // no file may be removed, and no event is sent.
  reader.exec("CREATE TRIGGER refuse BEFORE DELETE ON captures WHEN old.id = " + std::to_string(added[1].id) +
              " BEGIN SELECT RAISE(ABORT, 'row is held'); END");

  const CallResult r = call_command(f.app, "history_delete_many", {{"ids", {added[0].id, added[1].id, added[2].id}}});
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("row is held"), std::string::npos) << *r.error;
  EXPECT_EQ(h.rows(), 3);  // the first id's row came back
  for (const Capture& c : added) EXPECT_TRUE(files_present(c));
  EXPECT_EQ(h.history_events(), 0);

  // The connection is usable afterwards: no transaction was left open.
  reader.exec("DROP TRIGGER refuse");
  // After the trigger is dropped, the same connection deletes two rows. That shows the failed call
  // left no transaction open.
  EXPECT_EQ(call_command(f.app, "history_delete_many", {{"ids", {added[0].id, added[1].id}}}).json, Json(nullptr));
  EXPECT_EQ(h.rows(), 1);
  EXPECT_EQ(reader.value("SELECT count(*) FROM captures"), "1");
}

TEST_F(HistoryCommands, ClearRemovesEveryFileButNeverAFolderAndSaysWhatStayed) {
  // Clearing an empty history still answers null and sends one event.
  EXPECT_EQ(call_command(f.app, "history_clear").json, Json(nullptr));
  EXPECT_EQ(h.history_events(), 1);

  auto added = h.add_captures({20, 10});
  write_project(added[0]);
  // A row that names a folder: the folder and what is in it stay.
  const fs::path folder = h.captures / "kept";
  fs::create_directories(folder);
  std::ofstream(folder / "inside.png") << "x";
  {
    auto lock = h.db().lock();
    // A row whose path is a folder makes the file removal fail for that row.
    ok_value(db_insert(*lock, "area", folder.string(), std::nullopt, 1, 1, "2026-01-02T10:11:12+00:00"));
  }
  // Every other capture still goes; the reply names the step that failed.
  EXPECT_EQ(call_command(f.app, "history_clear").error,
            "delete failed: delete capture " + folder.string() + ": Is a directory (os error 21)");
  for (const Capture& c : added) EXPECT_TRUE(files_gone(c));
  EXPECT_TRUE(fs::exists(folder / "inside.png"));
  EXPECT_EQ(h.rows(), 0);
  EXPECT_EQ(h.history_events(), 2);
}

TEST_F(HistoryCommands, StorageCountsCaptureFilesAndRowsApart) {
  // Worked example: `added[2]`'s file is removed, so the bytes are two capture files of 3 bytes
  // each, which is 6. Thumbnails and the project file are not counted. The count is 3, because it
  // counts rows, including the one whose file is missing.
  auto added = h.add_captures({30, 20, 10});  // each capture file holds "png", each thumbnail "thumb"
  write_project(added[0]);
  fs::remove(added[2].file);
  const CallResult r = call_command(f.app, "history_storage");
  ASSERT_TRUE(r.json) << r.error.value_or("");
  EXPECT_EQ(r.json->dump(), R"({"bytes":6,"count":3})");
}

TEST_F(HistoryCommands, PruneAnswersHowManyWent) {
  auto added = h.add_captures({30, 20, 10});
  // With both limits at 0 nothing is pruned. With `maxItems` 1, two captures go and only the
  // newest (`added[2]`) keeps its files. A fractional `days` value is rejected.
  EXPECT_EQ(call_command(f.app, "history_prune", {{"days", 0}, {"maxItems", 0}}).json, Json(0));
  EXPECT_EQ(h.rows(), 3);
  EXPECT_EQ(call_command(f.app, "history_prune", {{"days", 0}, {"maxItems", 1}}).json, Json(2));
  EXPECT_EQ(h.rows(), 1);
  EXPECT_TRUE(files_present(added[2]));
  EXPECT_FALSE(fs::exists(added[0].file));
  EXPECT_TRUE(call_command(f.app, "history_prune", {{"days", 1.5}, {"maxItems", 1}}).error);
}

TEST_F(HistoryCommands, APoisonedLockRefusesEveryCommandButAnIdlePrune) {
  auto added = h.add_captures({10});
  // With the lock poisoned, every command answers with the poisoned-lock text, including a prune
  // with `days` 1. Only a prune with both limits at 0 answers 0, and no file or event changes.
  poison(h.db());
  const std::vector<std::pair<std::string, Json>> calls = {
      {"history_list", Json::object()},
      {"history_delete", {{"id", added[0].id}}},
      {"history_delete_many", {{"ids", {added[0].id}}}},
      {"history_clear", Json::object()},
      {"history_storage", Json::object()},
      {"history_prune", {{"days", 1}, {"maxItems", 0}}},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(call_command(f.app, name, args).error, std::optional<std::string>(kPoisonedLockText)) << name;
  EXPECT_EQ(call_command(f.app, "history_prune", {{"days", 0}, {"maxItems", 0}}).json, Json(0));
  EXPECT_TRUE(files_present(added[0]));
  EXPECT_EQ(h.history_events(), 0);
}

}  // namespace
}  // namespace morvane::test
