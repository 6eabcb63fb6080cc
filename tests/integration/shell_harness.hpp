/*
 * Builds one shared harness per test binary: a private X server with DISPLAY pointed at it, a fake
 * platform, the real GtkShell serving an embedded page and script, and an App whose Router answers
 * core commands plus a table of test commands. The page script picks a routine from its mode
 * query, calls commands over the IPC scheme and sends what it found to test_report. test_report
 * puts that into a process-wide Inbox, which report_of waits on. harness() builds the harness on
 * first use, and a global test environment deletes it after the last test. Helpers at the end poll
 * conditions and drive or query X through xdotool.
 */
#pragma once
// The harness of the shell tests: the real GTK shell under a private X server, pages served by the asset
// scheme that call commands and plugin operations over the IPC scheme and report what they saw through a
// command of the test's own router table. One shell per test binary (GTK is initialised once per process).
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
#include "shell_scenario.hpp"

namespace morvane::shell_test {

using namespace std::chrono_literals;

// ---- pages

constexpr const char* kIndexHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shell test</title>
<style>html, body { margin: 0; width: 100%; height: 100%; background: #4060a0; }</style>
<script src="/test.js"></script></head><body></body></html>)";

// The page script, where mode chooses the routine. call posts JSON args and decodes the body by
// Content-Type. large also inflates a deflated reply and reduces bytes to a length and the same
// 32-bit FNV-1a hash as fnv1a, so megabytes need not travel back in the report. Every check goes
// through safely, so one failure still leaves the rest to report.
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
  // Only the events the page listens for reach it: "gone" was listened for and no more, "unheard" never.
  // Events arrive in the order they were emitted, so either would come before "pong".
  for (const event of ["ping", "pong", "gone"]) await call("plugin:event|listen", { event });
  await call("plugin:event|unlisten", { event: "gone" });
  out.emitReply = await safely(() => call("plugin:event|emit", { event: "ping", payload: tricky }));
  await call("plugin:event|emit", { event: "gone", payload: 1 });
  await call("plugin:event|emit", { event: "unheard", payload: 2 });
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
  // The test command that recorded the message; label is the calling window's label (empty for
  // test_slow and test_big), and args are what the page sent.
  std::string command;
  std::string label;
  Json args;
};

class Inbox {
 public:
  void add(Message m) {
    std::lock_guard<std::mutex> l(mutex_);
    messages_.push_back(std::move(m));
    // notify_all wakes every waiter so each rescans the whole list.
    cv_.notify_all();
  }
  // The first message that matches, waiting up to timeout.
  std::optional<Message> wait(const std::function<bool(const Message&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(mutex_);
    std::optional<Message> found;
    // The predicate runs before any waiting, so a message already present is found at once;
    // messages are never taken out, so the same one matches again until clear.
    cv_.wait_for(l, timeout, [&] {
      for (const auto& m : messages_)
        if (match(m)) {
          found = m;
          return true;
        }
      return false;
    });
    // Empty when nothing matched within timeout.
    return found;
  }
  void clear() {
    std::lock_guard<std::mutex> l(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
};

inline Inbox& inbox() {
  // One inbox for the process, shared by the command handlers on the shell's side and the tests
  // that wait on it.
  static Inbox box;
  return box;
}

inline CommandOutput test_echo(App&, const CommandCall& call) {
  // The label is the calling view's, whatever label the args carry.
  return Json{{"monitorId", call.args.u32("monitorId")}, {"label", std::string(call.window_label)}};
}
// Counting bytes (they deflate), or noise (it does not).
inline std::vector<std::uint8_t> test_pattern(std::size_t n, bool noise) {
  std::vector<std::uint8_t> bytes(n);
  // A fixed seed gives the same pattern on every call, so a test can rebuild and hash it; the
  // generator advances even for counting bytes.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    // Noise takes bits 16 to 23 of the state; counting bytes repeat every 256.
    bytes[i] = noise ? static_cast<std::uint8_t>(state >> 16) : static_cast<std::uint8_t>(i);
  }
  return bytes;
}
inline std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t h = 2166136261u;
  // Unsigned arithmetic wraps at 32 bits, matching the page's Math.imul and >>> 0.
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}
inline CommandOutput test_bytes(App&, const CommandCall& call) {
  // noise is false when the args lack it.
  return test_pattern(call.args.u32("n"), call.args.raw().value("noise", false));
}
inline CommandOutput test_rows(App&, const CommandCall& call) {
  Json rows = Json::array();
  // For n = 60000 the last row has id 59999 and path "Screenshot 59999.png".
  for (std::uint32_t i = 0; i < call.args.u32("n"); ++i)
    rows.push_back({{"id", i}, {"path", "/home/someone/Pictures/Screenshot " + std::to_string(i) + ".png"}, {"tags", "é😀"}});
  return rows;
}
// Answers only the length of data, so a large request needs no large reply.
inline CommandOutput test_length(App&, const CommandCall& call) { return Json(call.args.text("data").size()); }
inline CommandOutput test_report(App&, const CommandCall& call) {
  inbox().add({"test_report", std::string(call.window_label), call.args.raw()});
  // Answers null; the report itself goes to the inbox under the calling window's label.
  return Json(nullptr);
}
inline CommandOutput test_slow(App&, const CommandCall&) {
  // Recorded before the 800 ms sleep, so a test can tell the call arrived while its reply is still
  // pending.
  inbox().add({"test_slow", "", Json::object()});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  return Json("late");
}
// A 4K screen of noise: it goes undeflated, in some 4,000 chunks, so the page can go away mid-reply.
inline CommandOutput test_big(App&, const CommandCall&) {
  inbox().add({"test_big", "", Json::object()});
  // 3840 * 2160 * 4 is 33,177,600 bytes.
  return test_pattern(std::size_t{3840} * 2160 * 4, true);
}
inline CommandOutput test_pointer(App&, const CommandCall& call) {
  inbox().add({"test_pointer", std::string(call.window_label), call.args.raw()});
  return Json(nullptr);
}

// The router's table puts the real get_qao_config beside the test commands, so the page's answer
// can be compared with get_qao_config(app).
constexpr CommandEntry kTestCommands[] = {
    {"get_qao_config", cmd_get_qao_config}, {"test_echo", test_echo},     {"test_bytes", test_bytes}, {"test_rows", test_rows},
    {"test_length", test_length},           {"test_report", test_report}, {"test_pointer", test_pointer},
    {"test_slow", test_slow},         {"test_big", test_big},
};

// ---- the harness: one shell for the whole binary (GTK is initialised once per process), on a private X
// server with a window manager, so that tests running beside this one never move its pointer or focus.

struct Harness {
  // Members are built in declaration order, not list order: the X server first, then display_ready
  // sets DISPLAY before the shell exists, fake before options reads its root, tasks before app,
  // and app before router. Destruction runs in reverse, so the X server goes last.
  Harness()
      : display_ready(use_display(x.display)), tasks(4), shell(options(fake.root)), app(Platform{&shell, nullptr, &fake.desktop, &fake.autostart}, tasks, {"morvane"}),
        router(app, kTestCommands) {
    register_core_plugins(app);
    // Every page invocation is handed to the router.
    shell.set_invoke_handler([this](Invocation&& call) { return router.handle(std::move(call)); });
    shell.set_window_event_handler([this](std::string_view label, WindowEvent event) {
      std::lock_guard<std::mutex> l(events_mutex);
      window_events.emplace_back(label, event);
      // Events are recorded under events_mutex, which readers of window_events must also take; the
      // handler returns false for every event.
      return false;
    });
  }

  // The assets are built once and kept static, since the options carry only their table.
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
    o.website_data_dir = root / "webview";
    o.console_to_stdout = true;
    o.content_security_policy = kContentSecurityPolicy;
    // The real capability, and the test's reporting command for the window that lacks it.
    o.call_allowed = [](std::string_view label, std::string_view command) {
      // A window with the capability may call anything; any other window may reach only
      // test_report.
      return window_has_capability(label) || command == "test_report";
    };
    return o;
  }

  void scenario(const std::function<void()>& body) { test::run_scenario(shell, body); }

  // The URL's mode picks the page routine, and the title is what window_id_of searches for.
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
    // Matches on label too, so other windows' reports are ignored; the inbox is not cleared, so an
    // earlier report with the same label would match first.
    auto m = inbox().wait([&](const Message& m) { return m.command == "test_report" && m.label == label; }, timeout);
    if (!m) return std::nullopt;
    return m->args;
  }

  static bool use_display(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    // Always true; it exists to set DISPLAY during member construction.
    return true;
  }

  test::XServer x;
  bool display_ready;
  fake::FakePlatform fake;
  TaskPool tasks;
  GtkShell shell;
  App app;
  Router router;
  std::mutex events_mutex;
  std::vector<std::pair<std::string, WindowEvent>> window_events;
};

inline Harness* g_harness = nullptr;

inline Harness& harness() {
  // Built on first use by whichever test asks first; the environment's TearDown deletes it.
  if (!g_harness) g_harness = new Harness();
  return *g_harness;
}

// Ends the shell and then the private X server when every test has run.
class HarnessEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_harness;
    // Reset so that a later harness() call would build a fresh one.
    g_harness = nullptr;
  }
};
// Registered during static initialisation; googletest takes ownership of the environment.
inline const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HarnessEnvironment);

// Polls cond (on the worker) until it holds or the time is up.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last check after the deadline, so a condition met during the final sleep still counts.
  return cond();
}

// Output is discarded; the answer is the raw status from std::system.
inline int xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// What a command prints (the X tools that read window properties).
inline std::string output_of(const std::string& command) {
  std::string out;
  // stderr is dropped, and if popen fails the answer is empty.
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// The X window of a title (first match), or empty.
inline std::string window_id_of(const std::string& title) {
  std::string id = output_of("xdotool search --name '^" + title + "$'");
  // Only the first line, the first matching id, is kept.
  if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
  return id;
}

}  // namespace morvane::shell_test
