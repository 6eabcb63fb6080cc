// Large replies through the page bridge: a real WebKit page under the test display calls
// get_capture_bitmap (the real command, over a session holding a 1920x1080 and a 3840x2160 monitor) and
// a history-sized JSON command, timed in the page from the call to the ArrayBuffer (or parsed value) in
// hand. Baseline of the same run: a fetch of a blob: URL holding the same bytes (the same JSON text), which
// WebKit serves without the custom scheme. Then the native pieces of one reply, timed in this process.
// Usage: build/bench/bridge_bench [runs] (under `make bench`, or with DISPLAY set).
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/capture_types.hpp"
#include "app/router.hpp"
#include "app/state.hpp"
#include "base/task_pool.hpp"
#include "capture/commands.hpp"
#include "history/db.hpp"
#include "integration/packed_assets.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/reply_body.hpp"
#include "screenshot_fixture.hpp"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Monitor ids of the session built in run(). The page asks for 1, 2 and 3 in that order, so these
// values must not change; kHdId is also the one marked primary.
constexpr std::uint32_t kHdId = 1, kUhdId = 2, kNoiseId = 3;
// Sets the size of the JSON reply, together with the row text built in history_rows(). Both the
// page and the native timings measure that reply.
constexpr int kHistoryRows = 20000;

// The page the window opens. It only loads bench.js, which starts its timed calls as soon as it is
// parsed and sends its results through bench_report.
constexpr const char* kIndexHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge bench</title><script src="/bench.js"></script></head><body></body></html>)";

// The pattern the native side fills the shots with; the page checks a sample of every reply against it.
constexpr const char* kBenchJs = R"JS(
const IPC = "ipc://localhost/";
const runs = Number(new URLSearchParams(location.search).get("runs") || 7);
let stage = "start";
// What web/src/shell/ipc.ts does with a reply.
function inflated(r) {
  if ((r.headers.get("Morvane-Encoding") || "").toLowerCase() !== "deflate") return r;
  return new Response(r.body.pipeThrough(new DecompressionStream("deflate")), { status: r.status, headers: r.headers });
}
async function call(name, args) {
  const r = inflated(await fetch(IPC + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) }));
  if (!r.ok) throw name + ": " + (await r.text());
  return r;
}
function digest(buffer) {  // FNV-1a over every 997th byte and the last, as the native side computes it
  const b = new Uint8Array(buffer);
  let h = 2166136261;
  for (let i = 0; i < b.length; i += 997) h = Math.imul(h ^ b[i], 16777619) >>> 0;
  if (b.length) h = Math.imul(h ^ b[b.length - 1], 16777619) >>> 0;
  return [b.length, h];
}
async function timed(fn) { const t0 = performance.now(); const v = await fn(); return [performance.now() - t0, v]; }
async function run() {
  const out = { bitmap: [], json: null };
  for (const id of [1, 2, 3]) {
    stage = "first call, monitor " + id;
    const first = await (await call("get_capture_bitmap", { monitorId: id })).arrayBuffer();
    const bytes = new Uint8Array(first);
    const row = { id, digest: digest(first), ipc: [], base: [], digests: [] };
    stage = "runs, monitor " + id;
    for (let i = 0; i < runs; i++) {
      const [ti, b] = await timed(async () => (await call("get_capture_bitmap", { monitorId: id })).arrayBuffer());
      const [tb, c] = await timed(async () => bytes.slice().buffer);
      row.digests.push(digest(b));
      row.ipc.push(ti);
      row.base.push(tb);
    }
    out.bitmap.push(row);
  }
  stage = "json";
  const text = await (await call("bench_history_json", {})).text();
  const json = { bytes: text.length, rows: JSON.parse(text).length, ipc: [], base: [] };
  for (let i = 0; i < runs; i++) {
    const [ti, a] = await timed(async () => (await call("bench_history_json", {})).json());
    const [tb, b] = await timed(async () => JSON.parse(text));
    if (a.length !== json.rows || b.length !== json.rows) throw "JSON reply lost rows";
    json.ipc.push(ti);
    json.base.push(tb);
  }
  out.json = json;
  return out;
}
run().then((r) => call("bench_report", r), (e) => call("bench_report", { error: String(e) + " at " + stage }));
)JS";


// A desktop of windows and text (bench/screenshot_fixture.hpp), or noise: the worst case for deflating.
std::vector<std::uint8_t> screen_bytes(std::uint32_t width, std::uint32_t height, bool noise) {
  // The desktop case takes its pixels from the fixture's picture at the asked size.
  if (!noise) return bench::make_screenshot(static_cast<int>(width), static_cast<int>(height)).pixels;
  // The byte count is multiplied out in std::size_t, e.g. 1920x1080 gives 8,294,400 bytes.
  std::vector<std::uint8_t> v(std::size_t{width} * height * 4);
  // A fixed seed gives the same noise on every run, so deflate sizes and timings compare between
  // runs.
  std::mt19937 random(7);
  // Every fourth byte is alpha and set opaque. The colour bytes take the low byte of each random
  // draw.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
  return v;
}

// FNV-1a over every 997th byte and the last one, the same sampling as digest() in the page script.
// Unsigned 32-bit arithmetic wraps here as Math.imul followed by >>> 0 does there. For 1920x1080
// (8,294,400 bytes) that is 8,320 sampled bytes plus the last. The pair is compared with each
// digest the page sends for that monitor.
std::pair<std::size_t, std::uint32_t> digest(const std::vector<std::uint8_t>& b) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < b.size(); i += 997) h = (h ^ b[i]) * 16777619u;
  if (!b.empty()) h = (h ^ b.back()) * 16777619u;
  return {b.size(), h};
}

// Builds one monitor of the capture session. rgba is a shared pointer, so copies of the shot share
// one pixel buffer.
MonitorShot shot(std::uint32_t id, std::uint32_t width, std::uint32_t height, bool noise) {
  MonitorShot s;
  s.rgba = std::make_shared<std::vector<std::uint8_t>>(screen_bytes(width, height, noise));
  s.monitor.id = id;
  s.monitor.width = width;
  s.monitor.height = height;
  s.monitor.scale_factor = 1;
  // Only the kHdId monitor is marked primary.
  s.monitor.is_primary = id == kHdId;
  return s;
}

// Ids count down from 20000 to 1. Every seventh row is a gif, and rows with i % 3 == 0 carry tags.
// Widths run from 1200 to 1899 and heights from 600 to 999. Each path and thumb path includes the
// row index, so no two are equal.
std::vector<HistoryEntry> history_rows() {
  std::vector<HistoryEntry> rows(kHistoryRows);
  for (int i = 0; i < kHistoryRows; ++i) {
    HistoryEntry& e = rows[i];
    e.id = kHistoryRows - i;
    e.capture_type = i % 7 == 0 ? "gif" : "area";
    e.path = "/home/someone/Pictures/Morvane/Screenshot 2026-10-" + std::to_string(10 + i % 20) + " at 09.26." +
             std::to_string(10 + i % 50) + " (" + std::to_string(i) + ").png";
    e.thumb_path = "/home/someone/.local/share/com.kelto.morvane/thumbs/Screenshot " + std::to_string(i) + ".png";
    e.width = 1200 + i % 700;
    e.height = 600 + i % 400;
    e.created_at = "2026-10-" + std::to_string(10 + i % 20) + "T09:26:53.123+02:00";
    e.tags = i % 3 ? "" : "work,draft";
  }
  return rows;
}

// Built on first call and shared by the bench_history_json command and the native timings, so both
// serialise the same rows. A function-local static is initialised once even if two threads reach
// it together.
const std::vector<HistoryEntry>& history() {
  static const std::vector<HistoryEntry> rows = history_rows();
  return rows;
}

// The command the page calls for the large JSON reply. It converts the cached rows on every call,
// so each page run includes that conversion.
CommandOutput bench_history_json(App&, const CommandCall&) { return history_entries_json(history()); }

// Points at the promise run() waits on, and is cleared after the first report.
std::promise<Json>* g_report = nullptr;
// Hands the page's raw arguments, its results or its error, to run(). Clearing g_report makes a
// second report do nothing instead of setting an already satisfied promise, which would throw.
CommandOutput bench_report(App&, const CommandCall& call) {
  if (g_report) g_report->set_value(call.args.raw());
  g_report = nullptr;
  return Json(nullptr);
}

// The names the router accepts from the page. Each must match a name the page script passes to
// call().
constexpr CommandEntry kCommands[] = {
    {"get_capture_bitmap", cmd_get_capture_bitmap},
    {"bench_history_json", bench_history_json},
    {"bench_report", bench_report},
};

// Works on a copy, so sorting leaves the caller's list alone. An empty list gives 0, an odd count
// gives the middle value, and an even count gives the mean of the two middle ones, e.g. {4, 1, 3,
// 2} gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double median_of(const Json& list) { return median(list.get<std::vector<double>>()); }

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ---- the native pieces, on the shell's own main loop

// WebKit reads a reply body 8 KiB at a time, one asynchronous read (and one main-loop turn) per chunk.
struct Drain {
  // Created on the main loop inside drain_ms, which also releases it.
  GInputStream* stream = nullptr;
  // 8 KiB, the chunk size WebKit reads per call.
  std::vector<char> buffer = std::vector<char>(8192);
  std::size_t total = 0;
  std::size_t reads = 0;
  // Set once, with the byte total, when a read returns zero or fails.
  std::promise<std::size_t> done;
  // Queues one read into the buffer. on_read queues the next, so only one read is pending at a
  // time.
  static void next(Drain* d) {
    g_input_stream_read_async(d->stream, d->buffer.data(), d->buffer.size(), G_PRIORITY_DEFAULT, nullptr, on_read, d);
  }
  static void on_read(GObject*, GAsyncResult* result, gpointer data) {
    auto* d = static_cast<Drain*>(data);
    const gssize n = g_input_stream_read_finish(d->stream, result, nullptr);
    ++d->reads;
    // End of stream and a failed read (whose error is not collected) both end the drain with the
    // bytes counted so far. drain_ms then checks that total.
    if (n <= 0) return d->done.set_value(d->total);
    d->total += static_cast<std::size_t>(n);
    next(d);
  }
};

// Drains a stream on the main loop the way WebKit does; milliseconds.
double drain_ms(GtkShell& shell, const std::function<GInputStream*()>& make, std::size_t expected) {
  // Lives on this thread's stack but is used from the main loop. done.get() below keeps it alive
  // until the last read has finished.
  Drain d;
  auto done = d.done.get_future();
  const auto t0 = Clock::now();
  // The stream is made and read on the main loop. Its creation and the hop to the loop fall inside
  // the timed span.
  shell.post([&] {
    d.stream = make();
    Drain::next(&d);
  });
  const std::size_t got = done.get();
  const double ms = ms_since(t0);
  // The stream is released on the main loop, after the timing has stopped.
  shell.post_and_wait([&] { g_object_unref(d.stream); });
  // A stream of the wrong length ends the bench with status 1 rather than report a time for the
  // wrong amount.
  if (got != expected) {
    std::fprintf(stderr, "bridge_bench: a stream gave %zu bytes, expected %zu\n", got, expected);
    std::exit(1);
  }
  return ms;
}

struct Piece {
  const char* name;
  std::function<double()> run;  // one timed run, milliseconds
};

// Runs every piece once per round, for the given number of rounds, so a busy moment of the machine
// falls on all of them. Each line prints a piece's median and its ratio to the first piece's
// median, or 0 when that median is 0.
void report_pieces(const char* title, int runs, const std::vector<Piece>& pieces) {
  std::vector<std::vector<double>> times(pieces.size());
  for (int i = 0; i < runs; ++i)
    for (std::size_t p = 0; p < pieces.size(); ++p) times[p].push_back(pieces[p].run());
  std::printf("%s\n", title);
  const double base = median(times[0]);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const double m = median(times[p]);
    std::printf("  %-44s %9.2f ms   %6.2f x first\n", pieces[p].name, m, base > 0 ? m / base : 0);
  }
}

// Sets up a shell, app and router serving the bench page, then puts three shots into the capture
// session for get_capture_bitmap. A worker started inside the shell's main loop opens the window,
// waits for the page's report and times the native pieces while the loop still runs, then quits.
// The page's numbers are checked and printed after the loop returns.
int run(int runs) {
  // The page and its script are served from memory under these paths.
  const test::PackedAssets assets({
      {"/index.html", "text/html; charset=utf-8", kIndexHtml},
      {"/bench.js", "text/javascript; charset=utf-8", kBenchJs},
  });
  GtkShellOptions options;
  options.assets = assets.table();
  TaskPool tasks(4);
  GtkShell shell(options);
  App app(Platform{&shell}, tasks, {"morvane"});
  Router router(app, kCommands);
  // Every bridge call from the page goes to the router, which dispatches by name through
  // kCommands.
  shell.set_invoke_handler([&](Invocation&& call) { return router.handle(std::move(call)); });
  std::vector<MonitorShot> shots;
  {
    CaptureSession session;
    session.mode = CaptureMode::kArea;
    session.monitors.push_back(shot(kHdId, 1920, 1080, false));
    session.monitors.push_back(shot(kUhdId, 3840, 2160, false));
    session.monitors.push_back(shot(kNoiseId, 1920, 1080, true));
    // Keeps the pixels reachable for the native timings and the final check once the session has
    // been moved into the app state.
    shots = session.monitors;  // shares the pixels
    *app.state().capture_session.lock() = std::move(session);
  }

  std::promise<Json> report;
  // Must be set before the window opens, since the page reports as soon as its runs end.
  g_report = &report;
  Json page;
  std::thread worker;
  int status = 0;
  shell.run([&] {
    // Runs off the main loop because it blocks on the page's report and on posted work, which the
    // loop must stay free to run.
    worker = std::thread([&] {
      WindowSpec spec;
      spec.label = "capture-1";
      // The page reads its run count from this query string.
      spec.url = "index.html?runs=" + std::to_string(runs);
      spec.title = "bridge bench";
      spec.width = 400;
      spec.height = 300;
      shell.create_window(spec);
      auto future = report.get_future();
      // A page that never reports ends the bench with status 1 after five minutes instead of
      // hanging.
      if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
        std::fprintf(stderr, "bridge_bench: the page did not report\n");
        status = 1;
      } else {
        page = future.get();
      }
      shell.close("capture-1");

      // The native timings run only when the page reported without an error. The loop is still
      // running here, which shell.post and drain_ms need.
      if (status == 0 && !page.contains("error")) {
        for (const MonitorShot& m : shots) {
          const SharedBytes frame = m.rgba;
          const std::size_t n = frame->size();
          // Deflated once, outside any timing, only to print the compressed share in the title.
          // When deflated_body gives nothing, the title shows 100%.
          const auto packed = deflated_body(frame->data(), frame->size());
          char title[200];
          std::snprintf(title, sizeof title, "native side of one %.1f MB raw reply (%s, deflated to %.1f%%), median of %d:",
                        n / 1e6, m.monitor.id == kNoiseId ? "noise" : "desktop",
                        packed ? 100.0 * packed->size() / n : 100.0, runs);
          // Five pieces per shot, all over the same frame: a plain copy, an empty post to the main
          // loop, two streams drained 8 KiB at a time, and a level-1 deflate.
          report_pieces(title, runs,
                        {{"copy of the frozen shot (fresh memory)",
                          [&] {
                            const auto t0 = Clock::now();
                            std::vector<std::uint8_t> copy(*frame);
                            return ms_since(t0);
                          }},
                         {"worker to main-loop hop (reply posted)",
                          [&] {
                            std::promise<void> ran;
                            const auto t0 = Clock::now();
                            shell.post([&] { ran.set_value(); });
                            ran.get_future().wait();
                            return ms_since(t0);
                          }},
                         {"GMemoryInputStream, 8 KiB async reads",
                          [&] {
                            return drain_ms(
                                shell,
                                [&] {
                                  // The heap copy of the shared pointer keeps the pixels alive
                                  // while GLib holds the GBytes. The free function deletes it when
                                  // the last reference goes.
                                  auto* keep = new SharedBytes(frame);
                                  GBytes* b = g_bytes_new_with_free_func(
                                      (*keep)->data(), (*keep)->size(),
                                      [](gpointer p) { delete static_cast<SharedBytes*>(p); }, keep);
                                  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
                                  // The stream keeps its own reference to the bytes, so this one
                                  // can be dropped.
                                  g_bytes_unref(b);
                                  return s;
                                },
                                n);
                          }},
                         {"reply body stream, 8 KiB async reads",
                          [&] { return drain_ms(shell, [&] { return reply_body_stream(ReplyBody::of(frame)); }, n); }},
                         {"deflating it (libdeflate, level 1)",
                          [&] {
                            const auto t0 = Clock::now();
                            const auto body = deflated_body(frame->data(), frame->size());
                            return ms_since(t0);
                          }}});
        }
        // Built once, outside timing, for the pieces that start from a JSON value.
        const Json rows = history_entries_json(history());
        // The compact dump's size is what json_reply_body must produce, or the bench exits.
        const std::size_t text_size = rows.dump().size();
        char title[160];
        std::snprintf(title, sizeof title, "native side of one %.1f MB JSON reply (%d history rows), median of %d:",
                      text_size / 1e6, kHistoryRows, runs);
        report_pieces(title, runs,
                      {{"rows to JSON value (history_entries_json)",
                        [&] {
                          const auto t0 = Clock::now();
                          Json j = history_entries_json(history());
                          return ms_since(t0);
                        }},
                       {"Json::dump into a growing string, copied",
                        [&] {
                          const auto t0 = Clock::now();
                          // Compact output (indent -1), no ASCII escaping, and invalid UTF-8
                          // replaced. The text is then copied into a GBytes and freed.
                          std::string text = rows.dump(-1, ' ', false, Json::error_handler_t::replace);
                          GBytes* b = g_bytes_new(text.data(), text.size());
                          g_bytes_unref(b);
                          return ms_since(t0);
                        }},
                       {"reply body text (json_reply_body)",
                        [&] {
                          const auto t0 = Clock::now();
                          ReplyBody body = json_reply_body(rows);
                          if (body.size() != text_size) std::exit(1);
                          return ms_since(t0);
                        }},
                       {"deflating that text (joined, level 1)",
                        [&, body = json_reply_body(rows)] {
                          const auto t0 = Clock::now();
                          const auto packed = deflated_body(body);
                          return ms_since(t0);
                        }}});
      }
      // Ends the main loop, so shell.run returns and the worker can be joined.
      shell.quit();
    });
  });
  worker.join();
  // Only the worker writes status, and join() has finished it, so status is read here without a
  // lock.
  if (status != 0) return status;
  if (page.contains("error")) {
    std::fprintf(stderr, "bridge_bench: the page failed: %s\n", page["error"].get<std::string>().c_str());
    return 1;
  }
  std::printf("page call to the reply in hand, median of %d runs; baseline: the page copying the same bytes (parsing\n"
              "the same JSON text), the least any delivery costs it:\n",
              runs);
  for (const Json& row : page["bitmap"]) {
    const auto id = row["id"].get<std::uint32_t>();
    // The page only reports ids 1 to 3, each present in shots, so the search finds a match.
    const auto& m = *std::find_if(shots.begin(), shots.end(), [&](const MonitorShot& s) { return s.monitor.id == id; });
    const auto want = digest(*m.rgba);
    // Every run's digest must equal the native one. A difference means the bytes changed on the
    // way, and the bench fails.
    for (const Json& d : row["digests"])
      if (d[0].get<std::size_t>() != want.first || d[1].get<std::uint32_t>() != want.second) {
        std::fprintf(stderr, "bridge_bench: monitor %u arrived changed\n", id);
        return 1;
      }
    // A ratio above 1 means the bridge took longer than the in-page copy, e.g. 40 ms against 8 ms
    // prints 5.00.
    const double ipc = median_of(row["ipc"]), base = median_of(row["base"]);
    std::printf("  get_capture_bitmap %5.1f MB %-7s  ipc %8.1f ms   copy in page %6.1f ms   ratio %6.2f\n",
                want.first / 1e6, id == kNoiseId ? "noise" : "desktop", ipc, base, ipc / base);
  }
  const Json& json = page["json"];
  const double ipc = median_of(json["ipc"]), base = median_of(json["base"]);
  std::printf("  JSON %d rows %4.1f MB    ipc %8.1f ms   JSON.parse in page %3.0f ms   ratio %6.2f\n",
              json["rows"].get<int>(), json["bytes"].get<double>() / 1e6, ipc, base, ipc / base);
  return 0;
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  // With no argument there are 7 runs. A non-numeric, zero or negative argument gives 1, since
  // atoi returns 0 or less and max lifts it.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  return morvane::run(runs);
}
