// The real GTK shell under the test display: pages served by the asset scheme call commands and plugin
// operations over the IPC scheme, receive events, and the windows answer to the pointer and the window
// manager. The pages report what they saw through a command of the test's own router table.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/app.hpp"
#include "app/capability.hpp"
#include "app/config.hpp"
#include "app/router.hpp"
#include "app/settings.hpp"
#include "control/app_commands.hpp"
#include "control/plugins.hpp"
#include "fake_platform.hpp"
#include "history/commands.hpp"
#include "packed_assets.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// ---- pages

constexpr const char* kIndexHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shell test</title>
<style>html, body { margin: 0; width: 100%; height: 100%; background: #4060a0; }</style>
<script src="/test.js"></script></head><body></body></html>)";

// The page script runs in every test window and picks its branch from the `mode` query parameter
// that Harness::page puts in the URL. `call` posts JSON to the IPC scheme and decodes the reply
// body by its Content-Type. `large` inflates the reply when the Morvane-Encoding header says
// deflate, then returns only a summary: a row count and last row, or a size and a hash that fnv1a
// below computes the same way. Each branch ends by sending what it saw through test_report or
// test_pointer.
constexpr const char* kTestJs = R"JS(
const IPC = "ipc://localhost/";
const mode = new URLSearchParams(location.search).get("mode");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(done, ms) {
  for (let t = 0; t < ms && !done(); t += 20) await sleep(20);
}
async function call(name, args) {
  const response = await fetch(IPC + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args ?? {}),
  });
  const type = response.headers.get("Content-Type") || "";
  let body;
  if (type.startsWith("application/octet-stream")) body = Array.from(new Uint8Array(await response.arrayBuffer()));
  else if (type.startsWith("application/json")) body = await response.json();
  else body = await response.text();
  return { status: response.status, type, body };
}
// As web/src/shell/ipc.ts reads a reply: inflated when the native side deflated it.
async function large(name, args) {
  let response = await fetch(IPC + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) });
  const encoding = response.headers.get("Morvane-Encoding");
  if (encoding === "deflate")
    response = new Response(response.body.pipeThrough(new DecompressionStream("deflate")), { headers: response.headers });
  const type = response.headers.get("Content-Type") || "";
  if (type.startsWith("application/json")) {
    const rows = await response.json();
    return { status: response.status, encoding, type, rows: rows.length, last: rows[rows.length - 1] };
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  let hash = 2166136261;
  for (let i = 0; i < bytes.length; i++) hash = Math.imul(hash ^ bytes[i], 16777619) >>> 0;
  return { status: response.status, encoding, type, size: bytes.length, hash };
}
async function safely(fn) {
  try { return await fn(); } catch (e) { return { error: String(e) }; }
}
const report = (data) => call("test_report", data);

async function bridge() {
  const out = { pageLabel: window.__MORVANE__ && window.__MORVANE__.label };
  out.unknown = await safely(() => call("nope", {}));
  out.caseDiffers = await safely(() => call("Test_echo", { monitorId: 1 }));
  out.fraction = await safely(() => call("test_echo", { monitorId: 3.5 }));
  out.asText = await safely(() => call("test_echo", { monitorId: "3" }));
  out.missing = await safely(() => call("test_echo", {}));
  out.echo = await safely(() => call("test_echo", { monitorId: 7, label: "forged" }));
  out.bytes = await safely(() => call("test_bytes", { n: 300 }));
  out.screen = await safely(() => large("test_bytes", { n: 1920 * 1080 * 4 }));
  out.noise = await safely(() => large("test_bytes", { n: 1920 * 1080 * 4, noise: true }));
  out.rows = await safely(() => large("test_rows", { n: 60000 }));
  out.qao = await safely(() => call("get_qao_config", {}));
  out.windowLabel = await safely(() => call("plugin:window|label", {}));
  out.big = await safely(() => call("test_length", { data: "x".repeat(4 << 20) }));
  out.notObject = await safely(() =>
    fetch(IPC + "test_echo", { method: "POST", body: "[1]" }).then(async (r) => ({ status: r.status, body: await r.text() })));

  const received = [];
  window.__morvaneEvent = (name, payload) => received.push({ name, payload });
  const tricky = { text: "\"'\\</script>\u2028${x}`);window.__pwned=1;//", n: 1.5, list: [1, null, true], nested: { a: "\u00e9\ud83d\ude00" } };
  out.emitReply = await safely(() => call("plugin:event|emit", { event: "ping", payload: tricky }));
  out.emitToReply = await safely(() => call("plugin:event|emit_to", { target: "main", event: "pong", payload: "just text" }));
  await waitFor(() => received.length >= 2, 3000);
  out.received = received;
  out.tricky = tricky;
  out.pwned = window.__pwned === 1;

  out.missingAsset = await safely(() => fetch("/missing.js").then((r) => r.status));
  out.root = await safely(() => fetch("/").then(async (r) => ({
    status: r.status, type: r.headers.get("Content-Type"), csp: r.headers.get("Content-Security-Policy"), text: await r.text() })));
  out.wasm = await safely(() => fetch("/data.wasm").then(async (r) => ({
    status: r.status, type: r.headers.get("Content-Type"), bytes: Array.from(new Uint8Array(await r.arrayBuffer())) })));
  out.stored = await safely(() => fetch("/tessdata/x.traineddata").then(async (r) => ({
    status: r.status, csp: r.headers.get("Content-Security-Policy"), bytes: Array.from(new Uint8Array(await r.arrayBuffer())) })));
  out.secure = window.isSecureContext;
  out.uuid = typeof crypto.randomUUID === "function";

  out.popupOpened = window.open("morvane://localhost/index.html?mode=idle") !== null;
  location.href = "https://example.com/";
  await sleep(500);
  out.location = location.href;
  await report(out);
}

async function rogue() {
  await report({
    command: await safely(() => call("get_qao_config", {})),
    plugin: await safely(() => call("plugin:window|label", {})),
  });
}

function pointer(drag) {
  window.addEventListener("mousedown", (e) => {
    if (drag) call("plugin:window|start_dragging", {}).then((r) => call("test_pointer", { kind: "drag", reply: r.body }));
    else call("test_pointer", { kind: "press", x: e.clientX, y: e.clientY });
  });
  call("test_pointer", { kind: "loaded" });
}

if (mode === "bridge") bridge();
else if (mode === "rogue") rogue();
else if (mode === "clicks") pointer(false);
else if (mode === "drag") pointer(true);
else if (mode === "slow") call("test_pointer", { kind: "loaded" }).then(() => call("test_slow", {}));
else if (mode === "big") call("test_pointer", { kind: "loaded" }).then(() => call("test_big", {}));
)JS";


// ---- what the pages report

struct Message {
  // Name of the test command that recorded the message, which the wait predicates match on.
  std::string command;
  // Label of the calling window as the shell gave it. It is empty for test_slow and test_big,
  // which match on the command alone.
  std::string label;
  // The call's arguments as received, or an empty object for the commands that only mark that they
  // started.
  Json args;
};

// Written by the command handlers, which the router runs, and read by the test's worker thread. A
// single mutex guards the list, and the condition variable wakes each waiter.
class Inbox {
 public:
  // notify_all wakes every waiter, and each one rescans the whole list with its own predicate.
  void add(Message m) {
    std::lock_guard<std::mutex> l(mutex_);
    messages_.push_back(std::move(m));
    cv_.notify_all();
  }
  // The first message that matches, waiting up to timeout.
  std::optional<Message> wait(const std::function<bool(const Message&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(mutex_);
    std::optional<Message> found;
    // The predicate rescans every stored message from the start on each wake-up. Messages are
    // never consumed, so a message that matched once keeps matching later waits until clear(). On
    // timeout `found` stays empty and nullopt is returned.
    cv_.wait_for(l, timeout, [&] {
      for (const auto& m : messages_)
        if (match(m)) {
          // Copied while the lock is held, so the caller keeps it after the lock drops and other
          // messages arrive.
          found = m;
          return true;
        }
      return false;
    });
    return found;
  }
  // Tests clear before opening a page, so a "loaded" or report message left by an earlier window
  // cannot satisfy a new wait.
  void clear() {
    std::lock_guard<std::mutex> l(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
};

// A function-local static shared by the free command handlers, which get no Harness pointer. It is
// built on first use.
Inbox& inbox() {
  static Inbox box;
  return box;
}

// The label comes from call.window_label and not from the page's arguments, so the page's "label":
// "forged" is ignored. u32 rejects 3.5, the string "3" and a missing key before this body returns,
// which the bridge tests check through the error texts.
CommandOutput test_echo(App&, const CommandCall& call) {
  return Json{{"monitorId", call.args.u32("monitorId")}, {"label", std::string(call.window_label)}};
}
// Counting bytes (they deflate), or noise (it does not).
std::vector<std::uint8_t> test_pattern(std::size_t n, bool noise) {
  std::vector<std::uint8_t> bytes(n);
  // A fixed seed, so two calls with the same n and noise give the same bytes. The page's hash and
  // fnv1a(test_pattern(n, noise)) in LargeRepliesArriveIntact are then taken over identical data.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // The state advances on every byte, including counting bytes, where it goes unused.
    state = state * 1103515245u + 12345u;
    // Counting mode gives byte i the value i mod 256, so byte 300 is 44. Noise takes the low 8
    // bits of state >> 16.
    bytes[i] = noise ? static_cast<std::uint8_t>(state >> 16) : static_cast<std::uint8_t>(i);
  }
  return bytes;
}
std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  // The same hash as the page's loop. uint32 arithmetic wraps modulo 2^32, as Math.imul followed
  // by >>> 0 does in JavaScript.
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}
CommandOutput test_bytes(App&, const CommandCall& call) {
  // The byte vector goes back as a raw octet-stream reply. When "noise" is absent, value() yields
  // false and the bytes count.
  return test_pattern(call.args.u32("n"), call.args.raw().value("noise", false));
}
CommandOutput test_rows(App&, const CommandCall& call) {
  // For n = 60000 this builds rows 0 to 59999. Row 59999 is the "last" the page returns. The
  // non-ASCII tags check that UTF-8 survives deflation and inflation.
  Json rows = Json::array();
  // call.args.u32("n") is read again on each pass of the loop.
  for (std::uint32_t i = 0; i < call.args.u32("n"); ++i)
    rows.push_back({{"id", i}, {"path", "/home/someone/Pictures/Screenshot " + std::to_string(i) + ".png"}, {"tags", "é😀"}});
  return rows;
}
// Returns the byte length of the received string. The page's 4 << 20 x's give 4194304, which
// proves the whole body arrived.
CommandOutput test_length(App&, const CommandCall& call) { return Json(call.args.text("data").size()); }
CommandOutput test_report(App&, const CommandCall& call) {
  // Keyed by the calling window's label, which report_of matches. The whole argument object is
  // kept.
  inbox().add({"test_report", std::string(call.window_label), call.args.raw()});
  return Json(nullptr);
}
CommandOutput test_slow(App&, const CommandCall&) {
  // Recorded before the sleep, so the test learns the call has started and can close the window
  // while the reply is still pending.
  inbox().add({"test_slow", "", Json::object()});
  // The reply is due 800 ms after the call, and the test waits 1500 ms after closing, so the reply
  // comes back for a view that no longer exists.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  return Json("late");
}
// A 4K screen of noise: it goes undeflated, in some 4,000 chunks, so the page can go away mid-reply.
CommandOutput test_big(App&, const CommandCall&) {
  inbox().add({"test_big", "", Json::object()});
  // The size_t first factor keeps the product in size_t: 3840 × 2160 × 4 = 33,177,600 bytes.
  return test_pattern(std::size_t{3840} * 2160 * 4, true);
}
CommandOutput test_pointer(App&, const CommandCall& call) {
  // Each pointer message carries a "kind" (loaded, press or drag) that
  // PointerWindow::pointer_message matches together with the label.
  inbox().add({"test_pointer", std::string(call.window_label), call.args.raw()});
  return Json(nullptr);
}

// The router's table for the test. It includes the real get_qao_config, so the capability check
// and its reply can be compared with get_qao_config(app). Names match exactly: "Test_echo" is not
// found. Plugin commands are absent here because register_core_plugins adds them.
constexpr CommandEntry kTestCommands[] = {
    {"get_qao_config", cmd_get_qao_config}, {"test_echo", test_echo},     {"test_bytes", test_bytes}, {"test_rows", test_rows},
    {"test_length", test_length},           {"test_report", test_report}, {"test_pointer", test_pointer},
    {"test_slow", test_slow},         {"test_big", test_big},
};

// ---- the harness: one shell for the whole binary (GTK is initialised once per process), on a private X
// server with a window manager, so that tests running beside this one never move its pointer or focus.

struct Harness {
  // Members initialise in declaration order. The X server starts first, then use_display sets
  // DISPLAY, then the shell is built, so GTK opens the private display. fake comes before shell
  // because options() reads fake.root.
  Harness()
      : display_ready(use_display(x.display)), tasks(4), shell(options(fake.root)), app(Platform{&shell, nullptr, &fake.desktop, &fake.autostart}, tasks, {"morvane"}),
        router(app, kTestCommands) {
    register_core_plugins(app);
    // Every IPC invocation from any window goes to the router. Those the shell refuses through
    // call_allowed do not reach it, as the ACL test shows.
    shell.set_invoke_handler([this](Invocation&& call) { return router.handle(std::move(call)); });
    // Window events arrive from the shell while the worker runs. They are appended under
    // events_mutex and read by the test after the scenario ends.
    shell.set_window_event_handler([this](std::string_view label, WindowEvent event) {
      std::lock_guard<std::mutex> l(events_mutex);
      window_events.emplace_back(label, event);
      return false;
    });
  }

  static GtkShellOptions options(const std::filesystem::path& root) {
    // The stored file is served straight from the blob, as the OCR data is.
    static const test::PackedAssets assets({
        {"/index.html", "text/html; charset=utf-8", kIndexHtml},
        {"/test.js", "text/javascript; charset=utf-8", kTestJs},
        {"/data.wasm", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
        {"/tessdata/x.traineddata", "application/octet-stream", std::string("\xff\0stored\n", 9), AssetEncoding::kStored},
    });
    GtkShellOptions o;
    o.assets = assets.table();
    // Web view data goes under the fake platform's root directory, not the user's home.
    o.website_data_dir = root / "webview";
    o.console_to_stdout = true;
    o.content_security_policy = kContentSecurityPolicy;
    // The real capability, and the test's reporting command for the window that lacks it.
    o.call_allowed = [](std::string_view label, std::string_view command) {
      return window_has_capability(label) || command == "test_report";
    };
    return o;
  }

  // Runs the loop while `body` runs on a worker thread (where every shell call goes through the main
  // thread and waits), then leaves it.
  void scenario(const std::function<void()>& body) {
    // Declared outside the lambdas so the thread outlives the callback that starts it. run()
    // blocks while the loop runs, and the callback starts the worker. The worker's quit() after
    // body lets run() return, and join() then waits for the worker to finish.
    std::thread worker;
    shell.run([&] {
      worker = std::thread([&] {
        body();
        shell.quit();
      });
    });
    worker.join();
  }

  // The URL is relative to the asset scheme, and the mode picks the script's branch. Every page is
  // 400×300 unless a test changes the spec.
  WindowSpec page(const std::string& label, const std::string& mode) {
    WindowSpec spec;
    spec.label = label;
    spec.url = "index.html?mode=" + mode;
    spec.title = "shell test " + label;
    spec.width = 400;
    spec.height = 300;
    return spec;
  }

  std::optional<Json> report_of(const std::string& label, std::chrono::milliseconds timeout = 60s) {
    // Waits for the first test_report from that label. The 60 s default leaves room for a slow
    // first web process start.
    auto m = inbox().wait([&](const Message& m) { return m.command == "test_report" && m.label == label; }, timeout);
    if (!m) return std::nullopt;
    return m->args;
  }

  // Returns true only so that it can run inside the member initialiser list, between the X server
  // and the shell. setenv's 1 overwrites any DISPLAY that was inherited.
  static bool use_display(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    return true;
  }

  // Declared first, so it is destroyed last, after the shell and app have closed their connections
  // to it.
  test::XServer x;
  // Only there to call use_display at the right point in the member initialisation order.
  bool display_ready;
  fake::FakePlatform fake;
  TaskPool tasks;
  GtkShell shell;
  App app;
  Router router;
  std::mutex events_mutex;
  std::vector<std::pair<std::string, WindowEvent>> window_events;
};

// A single Harness for the process, created on the first harness() call and deleted by
// HarnessEnvironment.
Harness* g_harness = nullptr;

Harness& harness() {
  if (!g_harness) g_harness = new Harness();
  return *g_harness;
}

// Ends the shell and then the private X server when every test has run.
class HarnessEnvironment : public ::testing::Environment {
 public:
  // Deleting runs the member destructors in reverse order: router, app, shell and so on, with the
  // X server last.
  void TearDown() override {
    delete g_harness;
    g_harness = nullptr;
  }
};
// Registered during static initialisation, so gtest calls TearDown after the last test has run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HarnessEnvironment);

// Polls cond (on the worker) until it holds or the time is up.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // Checked once more after the deadline, so a condition that became true during the last 20 ms
  // sleep still counts.
  return cond();
}

// Returns std::system's status: 0 when xdotool exited successfully. All output is discarded.
int xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// What a command prints (the X tools that read window properties).
std::string output_of(const std::string& command) {
  std::string out;
  // stderr is dropped, so only the command's own output is collected. When popen fails the result
  // is the empty string.
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// The X window of a title (first match), or empty.
std::string window_id_of(const std::string& title) {
  // The anchored pattern matches the whole title, so "shell test options" cannot match a longer
  // title. Only the first line is kept when several windows match.
  std::string id = output_of("xdotool search --name '^" + title + "$'");
  if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
  return id;
}

// ---- the bridge page: one load, many checks

class BridgeTest : public ::testing::Test {
 protected:
  // A single page load serves every BridgeTest case. Labels are read before and after, so the
  // popup test can check that window.open added no window.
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
  // Stops each case at once when the page never reported, so r() never dereferences an empty
  // optional.
  void SetUp() override { ASSERT_TRUE(report.has_value()) << "the bridge page did not report"; }
  static const Json& r(const char* key) { return (*report)[key]; }

  static inline std::optional<Json> report;
  static inline std::vector<std::string> labels_before, labels_after;
};

TEST_F(BridgeTest, RejectsUnknownAndCaseVariantNamesWithTheNotFoundText) {
  // The shell answers an unknown name with status 500 and a plain-text body.
  EXPECT_EQ(r("unknown")["status"], 500);
  EXPECT_EQ(r("unknown")["body"], "Command nope not found");
  EXPECT_EQ(r("caseDiffers")["body"], "Command Test_echo not found");
}

TEST_F(BridgeTest, BadArgumentsGetTheInvalidArgsTextAndTheBodyNeverRuns) {
  // Only the prefix of the fraction and string errors is fixed. The text after it must exist but
  // is not compared.
  const std::string prefix = "invalid args `monitorId` for command `test_echo`: ";
  for (const char* key : {"fraction", "asText"}) {
    const std::string text = r(key)["body"];
    EXPECT_EQ(r(key)["status"], 500) << key;
    // rfind(prefix, 0) == 0 means the text starts with the prefix.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size()) << text;
  }
  EXPECT_EQ(r("missing")["body"], prefix + "command test_echo missing required key monitorId");
  // The page posted "[1]" with no Content-Type. A non-object body is refused with its own message.
  EXPECT_EQ(r("notObject")["status"], 500);
  EXPECT_EQ(r("notObject")["body"], "invalid request body: the arguments must be a JSON object");
}

TEST_F(BridgeTest, JsonRepliesCarryTheValueAndTheLabelOfTheCallingView) {
  EXPECT_EQ(r("echo")["status"], 200);
  EXPECT_EQ(r("echo")["type"], "application/json");
  // The reply carries 7 and the label "main" that the shell gave, not the "forged" label in the
  // arguments.
  EXPECT_EQ(r("echo")["body"], (Json{{"monitorId", 7}, {"label", "main"}}));  // not the page's "forged"
  EXPECT_EQ(r("qao")["body"], get_qao_config(harness().app));
  EXPECT_EQ(r("windowLabel")["body"], "main");
  EXPECT_EQ(r("pageLabel"), "main");
  // 4u << 20 is 4194304, the number of x's the page sent.
  EXPECT_EQ(r("big")["body"], 4u << 20);  // a 4 MiB body arrives whole
}

TEST_F(BridgeTest, RawByteRepliesArriveUnchanged) {
  EXPECT_EQ(r("bytes")["status"], 200);
  EXPECT_EQ(r("bytes")["type"], "application/octet-stream");
  const auto& bytes = r("bytes")["body"];
  ASSERT_EQ(bytes.size(), 300u);
  // Byte i is i mod 256, so index 256 reads 0 again.
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 256) << i;
}

// A screen's worth of bytes and a long JSON list arrive whole and unchanged, the compressible ones deflated
// on the way, the rest as they are.
TEST_F(BridgeTest, LargeRepliesArriveIntact) {
  // 1920 × 1080 × 4 = 8,294,400 bytes, the size the page asked for.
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
    EXPECT_EQ(got["hash"], fnv1a(test_pattern(n, c.noise))) << c.key;
  }
  const Json& rows = r("rows");
  EXPECT_EQ(rows["encoding"], "deflate") << rows.dump();
  EXPECT_EQ(rows["rows"], 60000);
  // The last row has id n - 1 = 59999, which shows that all 60000 rows arrived in order.
  EXPECT_EQ(rows["last"], (Json{{"id", 59999}, {"path", "/home/someone/Pictures/Screenshot 59999.png"}, {"tags", "é😀"}}));
}

TEST_F(BridgeTest, EventsReachTheListenerWithTheirPayloadIntactAndRunNoScript) {
  // emit replies with a null JSON body.
  EXPECT_EQ(r("emitReply")["body"], nullptr);
  const auto& received = r("received");
  ASSERT_EQ(received.size(), 2u) << received.dump();
  EXPECT_EQ(received[0]["name"], "ping");
  // The payload, with its quotes, backslashes, "</script>", U+2028, a template opener and astral
  // characters, must arrive equal to what was sent.
  EXPECT_EQ(received[0]["payload"], r("tricky"));
  EXPECT_EQ(received[1]["name"], "pong");
  EXPECT_EQ(received[1]["payload"], "just text");
  // The string in the payload sets window.__pwned only if it were run as script. false means it
  // arrived only as data.
  EXPECT_EQ(r("pwned"), false);
}

TEST_F(BridgeTest, ServesEmbeddedAssetsWithTheirTypeAndThePolicy) {
  EXPECT_EQ(r("missingAsset"), 404);
  EXPECT_EQ(r("root")["status"], 200);
  EXPECT_EQ(r("root")["type"], "text/html; charset=utf-8");
  EXPECT_EQ(r("root")["csp"], kContentSecurityPolicy);
  EXPECT_EQ(r("root")["text"], kIndexHtml);
  EXPECT_EQ(r("wasm")["type"], "application/wasm");
  // The bytes must match the embedded 8-byte string exactly, with its NULs kept.
  EXPECT_EQ(r("wasm")["bytes"], (Json{0, 'a', 's', 'm', 1, 0, 0, 0}));
  EXPECT_EQ(r("stored")["status"], 200);
  EXPECT_EQ(r("stored")["csp"], kContentSecurityPolicy);
  // The stored-encoding asset is served as its raw bytes and gets the same policy header as the
  // HTML.
  EXPECT_EQ(r("stored")["bytes"], (Json{0xff, 0, 's', 't', 'o', 'r', 'e', 'd', '\n'}));
  EXPECT_EQ(r("secure"), true);
  EXPECT_EQ(r("uuid"), true);
}

TEST_F(BridgeTest, RefusesOtherOriginsAndNewWindows) {
  // Compared as a prefix because the page URL keeps its query. The navigation to another origin
  // left the page where it was.
  EXPECT_EQ(r("location").get<std::string>().rfind("morvane://localhost/index.html?mode=bridge", 0), 0u) << r("location");
  EXPECT_EQ(r("popupOpened"), false);
  EXPECT_TRUE(labels_before.empty());
  // Neither the popup nor the navigation created a window. The bridge page is the only label.
  EXPECT_EQ(labels_after, std::vector<std::string>{"main"});
}

// ---- a window outside the capability

TEST(ShellAcl, AWindowWithoutTheCapabilityIsRefusedBeforeRouting) {
  // Label "rogue" fails window_has_capability, so only test_report gets through.
  Harness& h = harness();
  std::optional<Json> report;
  h.scenario([&] {
    h.shell.create_window(h.page("rogue", "rogue"));
    report = h.report_of("rogue");
    h.shell.close("rogue");
  });
  ASSERT_TRUE(report.has_value());
  // Both a routed command and a plugin operation are refused with the ACL text.
  EXPECT_EQ((*report)["command"]["body"], "Command get_qao_config not allowed by ACL");
  EXPECT_EQ((*report)["plugin"]["body"], "Command plugin:window|label not allowed by ACL");
}

// ---- windows, the pointer and the window manager

TEST(ShellWindows, SizeAndPositionAreLogicalAtCreationAndPhysicalAfterwards) {
  Harness& h = harness();
  h.scenario([&] {
    // Decorations are off so the outer position is the window's own, with no frame offset.
    WindowSpec spec = h.page("capture-1", "idle");
    spec.decorations = false;
    spec.x = 100;
    spec.y = 120;
    spec.width = 300;
    spec.height = 200;
    ASSERT_TRUE(h.shell.create_window(spec));
    // Creating a second window with the same label is refused.
    EXPECT_FALSE(h.shell.create_window(spec)) << "a second window of one label";
    // value_or(0) turns a missing scale into 0, which the next assertion rejects.
    const double scale = h.shell.scale_factor("capture-1").value_or(0);
    ASSERT_GT(scale, 0);
    // The spec's 300×200 and 100,120 are logical. With scale 2 the expected inner size would be
    // 600×400.
    const PhysicalSize want{static_cast<std::uint32_t>(300 * scale), static_cast<std::uint32_t>(200 * scale)};
    EXPECT_TRUE(eventually([&] {
      auto s = h.shell.inner_size("capture-1");
      return h.shell.is_visible("capture-1") && s && s->width == want.width && s->height == want.height;
    }));
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("capture-1");
      return p && p->x == static_cast<int>(100 * scale) && p->y == static_cast<int>(120 * scale);
    }));

    // After creation, set_position and set_size take physical values, so they are compared without
    // scaling.
    EXPECT_TRUE(h.shell.set_position("capture-1", {340, 260}));
    EXPECT_TRUE(h.shell.set_size("capture-1", {420, 250}));
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("capture-1");
      auto s = h.shell.inner_size("capture-1");
      return p && s && p->x == 340 && p->y == 260 && s->width == 420 && s->height == 250;
    }));

    // Hidden and shown again: the same place.
    EXPECT_TRUE(h.shell.hide("capture-1"));
    EXPECT_FALSE(h.shell.is_visible("capture-1"));
    EXPECT_TRUE(h.shell.show("capture-1"));
    EXPECT_TRUE(h.shell.is_visible("capture-1"));
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("capture-1");
      return p && p->x == 340 && p->y == 260;
    }));

    // After close, every query on the label answers false or empty.
    EXPECT_TRUE(h.shell.close("capture-1"));
    EXPECT_FALSE(h.shell.has_window("capture-1"));
    EXPECT_FALSE(h.shell.show("capture-1"));
    EXPECT_FALSE(h.shell.inner_size("capture-1").has_value());
  });
  // Read after the scenario, under the lock the event handler writes with.
  std::lock_guard<std::mutex> l(h.events_mutex);
  EXPECT_NE(std::find(h.window_events.begin(), h.window_events.end(),
                      std::pair<std::string, WindowEvent>{"capture-1", WindowEvent::kDestroyed}),
            h.window_events.end());
}

TEST(ShellWindows, BuilderOptionsReachTheWindowManager) {
  Harness& h = harness();
  h.scenario([&] {
    // "settings" is created first and must take focus. "qao" is then built with focused = false
    // and must not take it away.
    WindowSpec spec = h.page("qao", "idle");
    spec.title = "shell test options";
    spec.decorations = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.focused = false;
    spec.transparent = true;
    spec.resizable = false;
    spec.width = 160;  // a controls bar: smaller than a web view asks for by itself
    spec.height = 44;
    WindowSpec other = h.page("settings", "idle");
    other.title = "shell test sizes";
    other.min_width = 480;
    other.min_height = 400;
    other.width = 640;
    other.height = 600;
    ASSERT_TRUE(h.shell.create_window(other));
    std::string other_id;
    ASSERT_TRUE(eventually([&] { return !(other_id = window_id_of(other.title)).empty() && h.shell.is_visible("settings"); }));
    // Both ids go through stoul, so they are compared as numbers whatever their text form.
    EXPECT_TRUE(eventually([&] { return std::to_string(std::stoul(output_of("xdotool getactivewindow"))) == std::to_string(std::stoul(other_id)); }))
        << "a window that takes the focus did not get it";

    ASSERT_TRUE(h.shell.create_window(spec));
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = window_id_of(spec.title)).empty() && h.shell.is_visible("qao"); }));
    EXPECT_TRUE(eventually([&] {
      const std::string state = output_of("xprop -id " + id + " _NET_WM_STATE");
      return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
             state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << output_of("xprop -id " + id + " _NET_WM_STATE");
    // A transparent window is expected on a 32-bit visual.
    EXPECT_NE(output_of("xwininfo -id " + id).find("Depth: 32"), std::string::npos) << "no RGBA visual";
    const std::string hints = output_of("xprop -id " + id + " WM_NORMAL_HINTS");
    // With resizable = false, both the minimum and the maximum size hints are pinned to 160 by 44.
    EXPECT_NE(hints.find("program specified minimum size: 160 by 44"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 160 by 44"), std::string::npos) << hints;
    // Gives the window manager time to move focus, if the new window were going to take it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(std::stoul(output_of("xdotool getactivewindow")), std::stoul(other_id))
        << "a window built not to take the focus took it";

    EXPECT_NE(output_of("xprop -id " + other_id + " WM_NORMAL_HINTS").find("program specified minimum size: 480 by 400"),
              std::string::npos);

    // Clearing always-on-top must remove _NET_WM_STATE_ABOVE from the live window.
    EXPECT_TRUE(h.shell.set_always_on_top("qao", false));
    EXPECT_TRUE(eventually([&] {
      return output_of("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos;
    }));
    h.shell.close("qao");
    h.shell.close("settings");
  });
}

// An undecorated 200×150 page at physical (200, 200) that reports load, presses and drags through
// test_pointer.
struct PointerWindow {
  Harness& h;
  std::string label;
  PhysicalPoint at{200, 200};

  bool open(const std::string& mode) {
    // Cleared first, so a "loaded" message from an earlier window cannot satisfy the wait below.
    inbox().clear();
    WindowSpec spec = h.page(label, mode);
    spec.decorations = false;
    spec.x = at.x;
    spec.y = at.y;
    spec.width = 200;
    spec.height = 150;
    if (!h.shell.create_window(spec)) return false;
    // Ready only once the page has loaded (within 20 s) and the window sits at `at`, so xdotool
    // coordinates land where the test expects.
    return pointer_message("loaded", 20s).has_value() && eventually([&] {
             auto p = h.shell.outer_position(label);
             return p && p->x == at.x && p->y == at.y;
           });
  }
  std::optional<Message> pointer_message(const std::string& kind, std::chrono::milliseconds timeout) {
    return inbox().wait(
        [&](const Message& m) { return m.command == "test_pointer" && m.label == label && m.args["kind"] == kind; },
        timeout);
  }
};

TEST(ShellWindows, AClickThroughWindowLetsThePointerPass) {
  Harness& h = harness();
  h.scenario([&] {
    PointerWindow w{h, "scroll-border"};
    ASSERT_TRUE(w.open("clicks"));
    ASSERT_EQ(xdotool("mousemove 260 240 click 1"), 0);
    auto press = w.pointer_message("press", 5s);
    ASSERT_TRUE(press.has_value()) << "the window did not get the click";
    // With the window at (200, 200), the click at (260, 240) lands at (60, 40) in the page.
    EXPECT_EQ(press->args["x"], 60);
    EXPECT_EQ(press->args["y"], 40);

    inbox().clear();
    EXPECT_TRUE(h.shell.set_ignore_cursor_events("scroll-border", true));
    // Each click uses a different point inside the window.
    ASSERT_EQ(xdotool("mousemove 270 250 click 1"), 0);
    EXPECT_FALSE(w.pointer_message("press", 1500ms).has_value()) << "a click-through window got the click";

    EXPECT_TRUE(h.shell.set_ignore_cursor_events("scroll-border", false));
    ASSERT_EQ(xdotool("mousemove 280 260 click 1"), 0);
    EXPECT_TRUE(w.pointer_message("press", 5s).has_value()) << "the window stayed click-through";
    h.shell.close("scroll-border");
  });
}

TEST(ShellWindows, StartDragMovesTheWindowWithTheHeldButton) {
  Harness& h = harness();
  h.scenario([&] {
    PointerWindow w{h, "gif-controls"};
    ASSERT_TRUE(w.open("drag"));
    // Refused while no mouse button is held.
    EXPECT_FALSE(h.shell.start_drag("gif-controls")) << "no button is held";
    ASSERT_EQ(xdotool("mousemove 250 230 mousedown 1"), 0);
    auto drag = w.pointer_message("drag", 5s);
    ASSERT_TRUE(drag.has_value());
    EXPECT_EQ(drag->args["reply"], true);
    // Six steps of (+20, +10) move the pointer by (120, 60) in total, so the window should end at
    // (320, 260).
    for (int step = 1; step <= 6; ++step) {
      xdotool("mousemove " + std::to_string(250 + step * 20) + " " + std::to_string(230 + step * 10));
      std::this_thread::sleep_for(30ms);
    }
    xdotool("mouseup 1");
    EXPECT_TRUE(eventually([&] {
      auto p = h.shell.outer_position("gif-controls");
      return p && p->x == 200 + 120 && p->y == 200 + 60;
    })) << "the window did not follow the pointer";
    h.shell.close("gif-controls");
  });
}

// The reply arrives for a view that is gone (slow), or the view goes while a large reply is being read
// (big); either way the shell goes on serving pages (and an ASan build sees nothing leak).
TEST(ShellWindows, AReplyToAWindowClosedMeanwhileIsDroppedSafely) {
  // slow closes as soon as test_slow is recorded, 800 ms before its reply. big closes 150 ms into
  // reading the 33 MB reply. Both then wait 1500 ms.
  Harness& h = harness();
  struct Case {
    const char* mode;
    const char* command;
    std::chrono::milliseconds close_after, wait_after;
  } cases[] = {{"slow", "test_slow", 0ms, 1500ms}, {"big", "test_big", 150ms, 1500ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    h.scenario([&] {
      inbox().clear();
      ASSERT_TRUE(h.shell.create_window(h.page("flash", c.mode)));
      // Waits for the handler to record that it started, which proves the call is in flight before
      // the close.
      ASSERT_TRUE(inbox().wait([&](const Message& m) { return m.command == c.command; }, 20s).has_value());
      std::this_thread::sleep_for(c.close_after);
      EXPECT_TRUE(h.shell.close("flash"));
      std::this_thread::sleep_for(c.wait_after);
      // A new page in rogue mode under the label "ocr". Its plugin call answering "ocr" shows the
      // shell still loads pages and routes calls.
      ASSERT_TRUE(h.shell.create_window(h.page("ocr", "rogue")));
      auto report = h.report_of("ocr");
      ASSERT_TRUE(report.has_value());
      EXPECT_EQ((*report)["plugin"]["body"], "ocr");
      h.shell.close("ocr");
    });
  }
}

// The web processes this test process started (one or more per page).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  // Each numeric /proc entry is a process. Its stat line reads "pid (name) state ppid ...", and
  // the kernel keeps at most 15 characters of the name, hence "WebKitWebProces".
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last ')' ends the name even when the name itself contains ')'. Skipping ") " leaves the
    // state and then the parent pid.
    const auto close = text.rfind(')');
    if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Only children of this test process are kept, so web views of other processes running beside
    // it are left alone.
    if (parent == getpid()) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

TEST(ShellWindows, APageWhoseProcessDiesIsLoadedAgain) {
  Harness& h = harness();
  h.scenario([&] {
    inbox().clear();
    ASSERT_TRUE(h.shell.create_window(h.page("background", "clicks")));
    auto loaded = [&] {
      return inbox().wait([](const Message& m) { return m.command == "test_pointer" && m.args["kind"] == "loaded"; }, 20s);
    };
    ASSERT_TRUE(loaded().has_value());
    inbox().clear();
    const auto pids = web_processes();
    ASSERT_FALSE(pids.empty());
    // Every web process is killed. The page counts as reloaded when a new "loaded" message arrives
    // after the clear.
    for (pid_t pid : pids) kill(pid, SIGKILL);
    EXPECT_TRUE(loaded().has_value()) << "the page was not loaded again";
    h.shell.close("background");
  });
}

// ---- dispatch

TEST(ShellDispatch, PostedWorkRunsOnTheMainThreadInOrderAndWaitsReturnResults) {
  Harness& h = harness();
  // Written only by the posted tasks on the main thread, and read after scenario() has joined the
  // worker.
  std::vector<int> order;
  bool inline_on_main = false;
  h.scenario([&] {
    EXPECT_FALSE(h.shell.on_main_thread());
    // 100 tasks are posted from the worker. The test expects them to run in posting order.
    for (int i = 0; i < 100; ++i) h.shell.post([&order, i, &h] {
        EXPECT_TRUE(h.shell.on_main_thread());
        order.push_back(i);
      });
    // Waits on the main thread after the 100 posts. The nested call checks that post_and_wait runs
    // inline when it is already on the main thread.
    h.shell.post_and_wait([&] {
      // Already on the main thread: a nested wait runs at once instead of deadlocking.
      h.shell.post_and_wait([&] { inline_on_main = true; });
    });
  });
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(inline_on_main);
}

}  // namespace
}  // namespace morvane
