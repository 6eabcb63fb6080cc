/*
 * Tests the settings store through the shell's plugin commands and through direct calls. Each test
 * registers the core plugins and an updater whose program path does not exist. op invokes a
 * command and waits for its reply, and file_text reads the settings file back. The tests cover one
 * store shared by page and native writes, store paths kept inside the data folder, unreadable
 * files kept aside, saves, folder creation, and several other core plugins.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/net/updater_plugin.hpp"
#include "app/settings.hpp"
#include "app_fixture.hpp"
#include "control/plugins.hpp"

namespace morvane {
namespace {

struct StoreTest : ::testing::Test {
  test::AppFixture f;
  StoreTest() {
    register_core_plugins(f.app);
    register_updater_plugin(f.app, "/nonexistent/morvane");
  }
  std::shared_ptr<fake::RecordingReply> op(const std::string& name, Json args) {
    auto r = f.fake.shell.invoke(name, std::move(args));
    EXPECT_TRUE(r->wait()) << name;
    return r;
  }
  std::string file_text() {
    std::ifstream in(f.settings_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(StoreTest, PageWritesAndNativeWritesShareOneStoreAndLoseNoKeys) {
  const Json path = "settings.json";
  op("plugin:store|set", {{"path", path}, {"key", "qaoDuration"}, {"value", 800}});
  // The native getter sees the page's value before any save, because both sides go through one
  // in-memory object.
  EXPECT_EQ(settings_qao_duration(f.app), 800u);  // seen before the page saves: one shared object
  mark_autostart_initialized(f.app);              // the native side saves its key
  op("plugin:store|set", {{"path", path}, {"key", "theme"}, {"value", "dark"}});
  // One save writes the keys from both sides: the page's two keys and the native
  // autostartInitialized.
  EXPECT_FALSE(op("plugin:store|save", {{"path", path}})->rejection().has_value());

  const Json on_disk = Json::parse(file_text());
  EXPECT_EQ(on_disk["qaoDuration"], 800);
  EXPECT_EQ(on_disk["theme"], "dark");
  EXPECT_EQ(on_disk["autostartInitialized"], true);

  auto got = op("plugin:store|get", {{"path", path}, {"key", "theme"}});
  EXPECT_EQ(got->json_value(), (Json{{"exists", true}, {"value", "dark"}}));
  auto missing = op("plugin:store|get", {{"path", path}, {"key", "nope"}});
  // A missing key is answered with exists false and a null value, not with a rejection.
  EXPECT_EQ(missing->json_value(), (Json{{"exists", false}, {"value", nullptr}}));
}

TEST_F(StoreTest, StorePathsCannotLeaveTheDataFolder) {
  // A parent reference, an absolute path, a subfolder, ".." and the empty name are each rejected
  // with text that starts with "invalid store path".
  for (const char* bad : {"../settings.json", "/etc/passwd", "a/b.json", "..", ""}) {
    SCOPED_TRACE(bad);
    auto r = op("plugin:store|set", {{"path", bad}, {"key", "k"}, {"value", 1}});
    ASSERT_TRUE(r->rejection().has_value());
    EXPECT_EQ(r->rejection()->rfind("invalid store path", 0), 0u);
  }
}

TEST_F(StoreTest, AnUnreadableFileGivesDefaultsAndIsKeptAsideNotOverwritten) {
  f.write_settings("{\"qaoDuration\": 900, oops");
  // An unreadable file reads as defaults: 5000, not the 900 written in the damaged text.
  EXPECT_EQ(settings_qao_duration(f.app), 5000u);
  EXPECT_EQ(file_text(), "{\"qaoDuration\": 900, oops");  // getters never write
  // The first native write copies the damaged text to settings.json.corrupt and then writes a
  // fresh file.
  mark_autostart_initialized(f.app);
  auto aside = f.settings_path();
  aside += ".corrupt";
  std::ifstream in(aside);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "{\"qaoDuration\": 900, oops");
  EXPECT_EQ(Json::parse(file_text())["autostartInitialized"], true);
}

TEST_F(StoreTest, ASecondUnreadableFileIsKeptBesideTheFirstNotOverIt) {
  auto store = f.app.settings_store();
  const auto kept = [&](const char* suffix) {
    auto aside = f.settings_path();
    aside += suffix;
    std::ifstream in(aside);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  f.write_settings("first, unreadable");
  store->reload();
  store->set("a", 1);
  store->save();
  f.write_settings("second, unreadable");
  store->reload();
  store->set("b", 2);
  store->save();
  // The second unreadable file goes to ".corrupt.2", leaving the first copy in place. The saved
  // file holds only "b", because the reload that found damaged text started from an empty object.
  EXPECT_EQ(kept(".corrupt"), "first, unreadable");
  EXPECT_EQ(kept(".corrupt.2"), "second, unreadable");
  EXPECT_EQ(Json::parse(file_text()), (Json{{"b", 2}}));
}

TEST_F(StoreTest, SaveLeavesNoTemporaryFilesAndReplacesAtomically) {
  f.write_settings(R"({"a":1})");
  auto store = f.app.settings_store();
  store->set("b", 2);
  store->save();
  int entries = 0;
  // After the save the data folder holds settings.json and nothing else.
  for (const auto& e : std::filesystem::directory_iterator(f.data_dir())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "settings.json");
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(Json::parse(file_text()), (Json{{"a", 1}, {"b", 2}}));
}

TEST_F(StoreTest, SaveIntoAnUnwritableFolderReportsTheStep) {
  // Save creates missing folders first. Under /proc that step fails, and the error text starts
  // with the step and the folder.
  auto store = f.app.stores().open("/proc/morvane-no-such/settings.json");
  store->set("a", 1);
  try {
    store->save();
    FAIL() << "save should fail";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("create folder /proc/morvane-no-such", 0), 0u) << e.what();
  }
}

TEST_F(StoreTest, FirstSaveCreatesAPrivateDataFolder) {
  const std::filesystem::path fresh = f.fake.root / "fresh" / "data";
  auto store = f.app.stores().open(fresh / "settings.json");
  store->set("a", 1);
  store->save();
  // Both the new folder and its new parent get owner-only permissions.
  for (const auto& folder : {fresh, fresh.parent_path()})
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
}

TEST_F(StoreTest, EventsAndWindowOperationsActOnTheCallerByDefault) {
  f.fake.shell.create_window({.label = "qao", .url = "qao.html"});
  // With no target given, the window command acts on the calling window "qao" and answers true.
  auto r = f.fake.shell.invoke("plugin:window|hide", Json::object(), "qao");
  ASSERT_TRUE(r->wait());
  EXPECT_EQ(r->json_value(), Json(true));
  EXPECT_FALSE(f.fake.shell.is_visible("qao"));
  // Emit records one event in the fake shell, keeping its name and payload.
  op("plugin:event|emit", {{"event", "capture-set-mode"}, {"payload", {{"mode", "window"}}}});
  ASSERT_EQ(f.fake.shell.events().size(), 1u);
  EXPECT_EQ(f.fake.shell.events()[0].event, "capture-set-mode");
  EXPECT_EQ(f.fake.shell.events()[0].payload, (Json{{"mode", "window"}}));
  EXPECT_EQ(op("plugin:updater|check", Json::object())->rejection(),
            "updater not configured: no update endpoint or public key");
  EXPECT_EQ(op("plugin:app|version", Json::object())->json_value(), Json("0.14.1"));
}

TEST_F(StoreTest, ClipboardTextReachesTheClipboardAndARefusalCarriesItsCause) {
  // An empty text is written as well. A call with no text is rejected, and a clipboard failure is
  // rejected with its cause, so only the first two texts are recorded.
  EXPECT_EQ(op("plugin:clipboard|write_text", {{"text", "#ff3b30"}})->json_value(), Json(nullptr));
  op("plugin:clipboard|write_text", {{"text", ""}});
  EXPECT_EQ(f.fake.clipboard.texts, (std::vector<std::string>{"#ff3b30", ""}));
  EXPECT_TRUE(op("plugin:clipboard|write_text", Json::object())->rejection().has_value());
  f.fake.clipboard.fail = true;
  EXPECT_EQ(op("plugin:clipboard|write_text", {{"text", "x"}})->rejection(),
            "clipboard failed: fake clipboard refused the text");
  EXPECT_EQ(f.fake.clipboard.texts.size(), 2u);
}

}  // namespace
}  // namespace morvane
