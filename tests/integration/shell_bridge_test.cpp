// The real GTK shell's bridge under the test display: pages served by the asset scheme call commands and
// plugin operations over the IPC scheme and receive events; a window outside the capability is refused.
#include "shell_harness.hpp"

namespace morvane {
namespace {

using namespace shell_test;
using namespace std::chrono_literals;

// ---- the bridge page: one load, many checks

class BridgeTest : public ::testing::Test {
 protected:
  // Loads the bridge page once for the whole suite inside a single scenario, recording the window
  // labels before and after, then the page's report, then closing the window; every test below
  // only reads these stored results.
  static void SetUpTestSuite() {
    Harness& h = harness();
    h.scenario([&] {
      labels_before = h.shell.window_labels();
      h.shell.create_window(h.page("main", "bridge"));
      report = h.report_of("main");
      labels_after = h.shell.window_labels();
      h.shell.close("main");
    });
  }
  // Stops each test at once if the page never reported, before any key of report is read.
  void SetUp() override { ASSERT_TRUE(report.has_value()) << "the bridge page did not report"; }
  static const Json& r(const char* key) { return (*report)[key]; }

  static inline std::optional<Json> report;
  static inline std::vector<std::string> labels_before, labels_after;
};

TEST_F(BridgeTest, RejectsUnknownAndCaseVariantNamesWithTheNotFoundText) {
  // An unknown name answers status 500 with the not-found text.
  EXPECT_EQ(r("unknown")["status"], 500);
  EXPECT_EQ(r("unknown")["body"], "Command nope not found");
  // Names match by case: Test_echo is not test_echo.
  EXPECT_EQ(r("caseDiffers")["body"], "Command Test_echo not found");
}

TEST_F(BridgeTest, BadArgumentsGetTheInvalidArgsTextAndTheBodyNeverRuns) {
  const std::string prefix = "invalid args `monitorId` for command `test_echo`: ";
  // Both the fraction 3.5 and the text "3" must fail with the prefix followed by some detail.
  for (const char* key : {"fraction", "asText"}) {
    const std::string text = r(key)["body"];
    EXPECT_EQ(r(key)["status"], 500) << key;
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size()) << text;
  }
  EXPECT_EQ(r("missing")["body"], prefix + "command test_echo missing required key monitorId");
  EXPECT_EQ(r("notObject")["status"], 500);
  // A JSON array body is refused as a whole, with no argument lookup.
  EXPECT_EQ(r("notObject")["body"], "invalid request body: the arguments must be a JSON object");
}

TEST_F(BridgeTest, JsonRepliesCarryTheValueAndTheLabelOfTheCallingView) {
  EXPECT_EQ(r("echo")["status"], 200);
  EXPECT_EQ(r("echo")["type"], "application/json");
  EXPECT_EQ(r("echo")["body"], (Json{{"monitorId", 7}, {"label", "main"}}));  // not the page's "forged"
  EXPECT_EQ(r("qao")["body"], get_qao_config(harness().app));
  EXPECT_EQ(r("windowLabel")["body"], "main");
  EXPECT_EQ(r("pageLabel"), "main");
  // 4u << 20 is 4,194,304, the length test_length counts for the page's string of 4 << 20 letters.
  EXPECT_EQ(r("big")["body"], 4u << 20);  // a 4 MiB body arrives whole
}

TEST_F(BridgeTest, RawByteRepliesArriveUnchanged) {
  EXPECT_EQ(r("bytes")["status"], 200);
  EXPECT_EQ(r("bytes")["type"], "application/octet-stream");
  const auto& bytes = r("bytes")["body"];
  ASSERT_EQ(bytes.size(), 300u);
  // Byte i holds i % 256, so the last 44 of the 300 bytes wrap around to 0 through 43.
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 256) << i;
}

// A screen's worth of bytes and a long JSON list arrive whole and unchanged, the compressible ones deflated
// on the way, the rest as they are.
TEST_F(BridgeTest, LargeRepliesArriveIntact) {
  // 1920 * 1080 * 4 is 8,294,400 bytes; the noise case expects no Morvane-Encoding header, which
  // the page reports as null.
  const std::size_t n = 1920 * 1080 * 4;
  struct Case {
    const char* key;
    bool noise;
    Json encoding;
  } cases[] = {{"screen", false, "deflate"}, {"noise", true, nullptr}};
  for (const Case& c : cases) {
    const Json& got = r(c.key);
    EXPECT_EQ(got["status"], 200) << c.key << got.dump();
    EXPECT_EQ(got["type"], "application/octet-stream") << c.key;
    EXPECT_EQ(got["encoding"], c.encoding) << c.key;
    EXPECT_EQ(got["size"], n) << c.key;
    // The page hashes what it received, after inflating, with the same FNV-1a as fnv1a, so equal
    // hashes mean equal bytes.
    EXPECT_EQ(got["hash"], fnv1a(test_pattern(n, c.noise))) << c.key;
  }
  const Json& rows = r("rows");
  EXPECT_EQ(rows["encoding"], "deflate") << rows.dump();
  EXPECT_EQ(rows["rows"], 60000);
  // The last of 60,000 rows has id 59999 and its non-ASCII tags intact.
  EXPECT_EQ(rows["last"], (Json{{"id", 59999}, {"path", "/home/someone/Pictures/Screenshot 59999.png"}, {"tags", "é😀"}}));
}

TEST_F(BridgeTest, EventsReachAPageThatListensForThemWithTheirPayloadIntactAndRunNoScript) {
  EXPECT_EQ(r("emitReply")["body"], nullptr);
  const auto& received = r("received");
  // Exactly two, because "gone" was unlistened before it was emitted and "unheard" was never
  // listened for.
  ASSERT_EQ(received.size(), 2u) << received.dump();
  EXPECT_EQ(received[0]["name"], "ping");
  EXPECT_EQ(received[0]["payload"], r("tricky"));
  EXPECT_EQ(received[1]["name"], "pong");
  EXPECT_EQ(received[1]["payload"], "just text");
  // The tricky payload holds script fragments that would set window.__pwned if the page ever
  // evaluated them.
  EXPECT_EQ(r("pwned"), false);
}

TEST_F(BridgeTest, ServesEmbeddedAssetsWithTheirTypeAndThePolicy) {
  EXPECT_EQ(r("missingAsset"), 404);
  EXPECT_EQ(r("root")["status"], 200);
  EXPECT_EQ(r("root")["type"], "text/html; charset=utf-8");
  // The root path serves index.html with the configured policy header.
  EXPECT_EQ(r("root")["csp"], kContentSecurityPolicy);
  EXPECT_EQ(r("root")["text"], kIndexHtml);
  EXPECT_EQ(r("wasm")["type"], "application/wasm");
  EXPECT_EQ(r("wasm")["bytes"], (Json{0, 'a', 's', 'm', 1, 0, 0, 0}));
  EXPECT_EQ(r("stored")["status"], 200);
  EXPECT_EQ(r("stored")["csp"], kContentSecurityPolicy);
  EXPECT_EQ(r("stored")["bytes"], (Json{0xff, 0, 's', 't', 'o', 'r', 'e', 'd', '\n'}));
  // The custom scheme counts as a secure context, which crypto.randomUUID needs.
  EXPECT_EQ(r("secure"), true);
  EXPECT_EQ(r("uuid"), true);
}

TEST_F(BridgeTest, RefusesOtherOriginsAndNewWindows) {
  // The page set location to an outside site, yet it is still on the app's own page.
  EXPECT_EQ(r("location").get<std::string>().rfind("morvane://localhost/index.html?mode=bridge", 0), 0u) << r("location");
  EXPECT_EQ(r("popupOpened"), false);
  // No window existed before, and the refused popup added none.
  EXPECT_TRUE(labels_before.empty());
  EXPECT_EQ(labels_after, std::vector<std::string>{"main"});
}

// ---- a window outside the capability

TEST(ShellAcl, AWindowWithoutTheCapabilityIsRefusedBeforeRouting) {
  Harness& h = harness();
  std::optional<Json> report;
  // The rogue window lacks the capability; call_allowed still lets test_report through, so the
  // page can report its refusals.
  h.scenario([&] {
    h.shell.create_window(h.page("rogue", "rogue"));
    report = h.report_of("rogue");
    h.shell.close("rogue");
  });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)["command"]["body"], "Command get_qao_config not allowed by ACL");
  EXPECT_EQ((*report)["plugin"]["body"], "Command plugin:window|label not allowed by ACL");
}

}  // namespace
}  // namespace morvane
