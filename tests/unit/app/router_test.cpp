/*
 * Tests Router, which receives every invocation from the fake shell, against a small table of
 * command bodies. Each body gives one outcome: JSON built from its arguments, raw bytes, a
 * CommandError, a throw while holding the last_capture lock, or a read of that same lock. The last
 * test checks the program's full command table.
 */
#include "app/router.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "base/command_error.hpp"
#include "control/command_table.hpp"

namespace morvane {
namespace {

CommandOutput echo_id(App&, const CommandCall& call) { return Json{{"id", call.args.i64("id")}}; }
CommandOutput raw_bytes(App&, const CommandCall&) { return std::vector<std::uint8_t>{1, 2, 3}; }
CommandOutput fails(App&, const CommandCall&) { throw CommandError("write failed: disk full"); }
// Throws while the last_capture lock is still held, so the lock is left poisoned for later
// commands.
CommandOutput poisons(App& app, const CommandCall&) {
  auto l = app.state().last_capture.lock();
  throw std::runtime_error("crashed inside");
}
CommandOutput reads_last_capture(App& app, const CommandCall&) {
  auto l = app.state().last_capture.lock();
  return Json(nullptr);
}

// The names come from the real command set, and Router matches them exactly.
const CommandEntry kTable[] = {
    {"history_delete", echo_id},   {"get_capture_bitmap", raw_bytes}, {"save_capture_as", fails},
    {"history_clear", poisons},    {"get_last_capture", reads_last_capture},
};

struct RouterTest : ::testing::Test {
  test::AppFixture f;
  Router router{f.app, kTable};
  RouterTest() {
    // Sends every shell invoke to this fixture's router. The lambda holds this, so calls reach the
    // router member.
    f.fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
  }
  // Waits for the reply, records a failure if none comes, and returns the reply for inspection.
  std::shared_ptr<fake::RecordingReply> call(const std::string& name, Json args = Json::object()) {
    auto r = f.fake.shell.invoke(name, std::move(args));
    EXPECT_TRUE(r->wait()) << name;
    return r;
  }
};

TEST_F(RouterTest, OnlyExactNamesAreHandled) {
  for (const char* name : {"History_delete", "history_delete ", "history", "history_deletes", ""}) {
    SCOPED_TRACE(name);
    auto r = call(name);
    EXPECT_EQ(r->rejection(), "Command " + std::string(name) + " not found");
  }
  EXPECT_EQ(call("history_delete", {{"id", 4}})->json_value(), (Json{{"id", 4}}));
}

TEST_F(RouterTest, RepliesJsonBytesOrTheBodysTextExactlyOnce) {
  // A float given for an i64 argument is rejected before the body runs. The text names the
  // argument, the command and the value.
  auto bad_args = call("history_delete", {{"id", 3.5}});
  EXPECT_EQ(bad_args->rejection(),
            "invalid args `id` for command `history_delete`: invalid type: floating point `3.5`, expected i64");
  auto bytes = call("get_capture_bitmap");
  EXPECT_EQ(bytes->bytes_value(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(bytes->json_value().has_value());
  auto failed = call("save_capture_as");
  EXPECT_EQ(failed->rejection(), "write failed: disk full");
  // Each reply is answered once, whether it is a rejection, bytes or JSON.
  for (auto* r : {bad_args.get(), bytes.get(), failed.get()}) EXPECT_EQ(r->answers(), 1);
}

TEST_F(RouterTest, ABodyThatFailsWhileHoldingASlotPoisonsItForLaterCommands) {
  EXPECT_EQ(call("history_clear")->rejection(), "crashed inside");
  // A later command that locks the same slot fails with the poison message, even though its own
  // body does nothing wrong.
  EXPECT_EQ(call("get_last_capture")->rejection(), "poisoned lock: another task failed inside");
}

TEST_F(RouterTest, ConcurrentCallsAllAnswer) {
  std::vector<std::shared_ptr<fake::RecordingReply>> replies;
  // All fifty invokes start before any is awaited, so they can be handled at the same time, yet
  // each answer must carry its own id.
  for (int i = 0; i < 50; ++i) replies.push_back(f.fake.shell.invoke("history_delete", {{"id", i}}));
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(replies[i]->wait());
    EXPECT_EQ(replies[i]->json_value(), (Json{{"id", i}}));
  }
}

// Each name must appear once and be 10 to 24 characters long.
TEST(CommandTable, HoldsTheFortySevenNamesOnceEach) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 47u);
  std::set<std::string_view> names;
  for (const auto& e : table) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_GE(e.name.size(), 10u) << e.name;
    EXPECT_LE(e.name.size(), 24u) << e.name;
  }
}

}  // namespace
}  // namespace morvane
