// Pages of another origin inside one of our web views: a file:// page and a page of a loopback HTTP
// server, as the view's document and as a frame of one of our pages, first with the navigation policy in
// place (they never load) and then in a view whose policy was taken away (they meet the schemes' own
// checks). Our page beside them still does everything. The foreign pages report what they got to the
// loopback server, since they cannot reach ours.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/router.hpp"
#include "fake_platform.hpp"
#include "packed_assets.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "x_server.hpp"
#include "shell_scenario.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// ---- what the pages report: our page through a command, the foreign ones to the loopback server

class Inbox {
 public:
  void add(const std::string& from, Json data) {
    std::lock_guard<std::mutex> l(mutex_);
    messages_.emplace_back(from, std::move(data));
    cv_.notify_all();
  }
  std::optional<Json> wait(const std::string& from, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(mutex_);
    std::optional<Json> found;
    cv_.wait_for(l, timeout, [&] {
      for (const auto& [who, data] : messages_)
        if (who == from) found = data;
      return found.has_value();
    });
    return found;
  }
  std::vector<std::string> senders() {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<std::string> out;
    for (const auto& m : messages_) out.push_back(m.first);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> messages_;
};

Inbox& inbox() {
  static Inbox box;
  return box;
}

std::atomic<int> g_probe_calls{0};

CommandOutput test_probe(App&, const CommandCall&) {
  ++g_probe_calls;
  return Json("answered");
}
CommandOutput test_report(App&, const CommandCall& call) {
  inbox().add("ours " + call.args.raw().value("href", std::string()), call.args.raw());
  return Json(nullptr);
}

constexpr CommandEntry kTestCommands[] = {{"test_probe", test_probe}, {"test_report", test_report}};

// What every page tries: a command, and our resources by fetch, <img> and <script>.
constexpr const char* kProbeJs = R"JS(
async function safely(fn) { try { return await fn(); } catch (e) { return { error: String(e) }; } }
function element(tag, src, read) {
  return new Promise((resolve) => {
    const e = document.createElement(tag);
    e.onload = () => resolve({ loaded: true, value: read(e) });
    e.onerror = () => resolve({ loaded: false });
    e.src = src;
    document.head.appendChild(e);
  });
}
async function probe() {
  const out = { origin: location.origin, href: location.href };
  out.call = await safely(() => fetch("ipc://localhost/test_probe", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })
    .then(async (r) => ({ status: r.status, body: await r.text() })));
  out.blindCall = await safely(() => fetch("ipc://localhost/test_probe", { method: "POST", mode: "no-cors", body: "{}" })
    .then((r) => ({ type: r.type })));
  out.fetch = await safely(() => fetch("morvane://localhost/secret.txt").then(async (r) => ({ status: r.status, body: await r.text() })));
  out.img = await element("img", "morvane://localhost/picture.svg", (e) => e.naturalWidth);
  out.script = await element("script", "morvane://localhost/secret.js", () => window.__secret || null);
  return out;
}
)JS";

constexpr const char* kSecretJs = "window.__secret = 'from the app';";

// An image of our own, 7 pixels wide.
constexpr const char* kPictureSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="3"></svg>)";

constexpr const char* kHostHtml = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/probe.js"></script><script src="/host.js"></script></head><body></body></html>)";

// Our page: probes for itself, reports, then frames the foreign page it is given (`frame`) or sends its
// whole window there (`go`).
constexpr const char* kHostJs = R"JS(
const params = new URLSearchParams(location.search);
(async () => {
  const out = await probe();
  await fetch("ipc://localhost/test_report", { method: "POST", body: JSON.stringify(out) });
  if (params.get("frame")) {
    const f = document.createElement("iframe");
    f.src = params.get("frame");
    document.body.appendChild(f);
  }
  if (params.get("go")) location.href = params.get("go");
})();
)JS";

// A foreign page reports to the loopback server, under its own address.
std::string foreign_html(const std::string& report_url) {
  return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><script>") + kProbeJs +
         "probe().then((out) => fetch('" + report_url + "', { method: 'POST', body: JSON.stringify(out) }));"
         "</script></head><body>foreign</body></html>";
}

// ---- a loopback HTTP server: serves the foreign page and takes the reports of foreign pages

class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0)
      throw std::runtime_error("loopback server: bind/listen failed");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(mutex_);
    return requests_;
  }

  int port = 0;

 private:
  void serve() {
    while (!stopping_) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      close(c);
    }
  }
  void handle(int c) {
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      header_end = in.find("\r\n\r\n");
    }
    std::size_t length = 0;
    if (auto p = in.find("Content-Length: "); p != std::string::npos && p < header_end)
      length = std::stoul(in.substr(p + 16));
    while (in.size() < header_end + 4 + length) {
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = in.substr(0, in.find("\r\n"));
    {
      std::lock_guard<std::mutex> l(mutex_);
      requests_.push_back(line);
    }
    std::string body, type = "text/plain";
    if (line.rfind("GET /foreign.html", 0) == 0) {
      body = foreign_html(url("/report"));
      type = "text/html; charset=utf-8";
    } else if (line.rfind("POST /report", 0) == 0) {
      Json data = Json::parse(in.substr(header_end + 4), nullptr, false);
      if (data.is_object()) inbox().add(data.value("href", std::string()), data);
    }
    const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                            "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!write(c, out.data(), out.size());
  }

  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// ---- the shell

struct Harness {
  Harness()
      : display_ready(use_display(x.display)), tasks(4), shell(options(fake.root, server.port)),
        app(Platform{&shell, nullptr, &fake.desktop, &fake.autostart}, tasks, {"morvane"}), router(app, kTestCommands) {
    shell.set_invoke_handler([this](Invocation&& call) { return router.handle(std::move(call)); });
    shell.set_window_event_handler([](std::string_view, WindowEvent) { return false; });
  }

  static GtkShellOptions options(const std::filesystem::path& root, int port) {
    static const test::PackedAssets assets({
        {"/index.html", "text/html; charset=utf-8", kHostHtml},
        {"/probe.js", "text/javascript; charset=utf-8", kProbeJs},
        {"/host.js", "text/javascript; charset=utf-8", kHostJs},
        {"/secret.js", "text/javascript; charset=utf-8", kSecretJs},
        {"/secret.txt", "text/plain; charset=utf-8", "the app's own"},
        {"/picture.svg", "image/svg+xml", kPictureSvg},
    });
    GtkShellOptions o;
    o.assets = assets.table();
    o.website_data_dir = root / "webview";
    o.console_to_stdout = true;
    // Our policy, opened to frames of the loopback server: what a page whose policy slipped would allow.
    o.content_security_policy =
        std::string(kContentSecurityPolicy) + "; frame-src 'self' http://127.0.0.1:" + std::to_string(port) + " file:";
    o.call_allowed = [](std::string_view, std::string_view) { return true; };
    return o;
  }

  void scenario(const std::function<void()>& body) { test::run_scenario(shell, body); }

  static bool use_display(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    return true;
  }

  test::XServer x;
  bool display_ready;
  LoopbackServer server;
  fake::FakePlatform fake;
  TaskPool tasks;
  GtkShell shell;
  App app;
  Router router;
};

WindowSpec page(const std::string& label, const std::string& query) {
  WindowSpec spec;
  spec.label = label;
  spec.url = "index.html" + query;
  spec.title = "foreign test " + label;
  spec.width = 400;
  spec.height = 300;
  return spec;
}

std::string query_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

// The web view of one of the shell's windows (main thread).
WebKitWebView* view_of(const std::string& title) {
  WebKitWebView* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (const char* t = gtk_window_get_title(GTK_WINDOW(l->data)); t && title == t)
      if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data)); child && WEBKIT_IS_WEB_VIEW(child))
        found = WEBKIT_WEB_VIEW(child);
  g_list_free(all);
  return found;
}

// What a page of another origin that is a view's document got from each door: nothing that only our pages
// may have.
void expect_refused_everywhere(const Json& got, const std::string& who) {
  SCOPED_TRACE(who + ": " + got.dump());
  EXPECT_NE(got["origin"], "morvane://localhost");
  EXPECT_NE(got["call"].value("status", 0), 200);
  EXPECT_NE(got["fetch"].value("body", std::string()), "the app's own");
  EXPECT_EQ(got["img"]["loaded"], false);
  EXPECT_EQ(got["script"].value("value", Json()), nullptr);
}

TEST(ForeignPages, CannotCallCommandsNorReadOurResources) {
  Harness h;
  const std::filesystem::path file_page = h.fake.root / "foreign.html";
  std::ofstream(file_page) << foreign_html(h.server.url("/report"));
  const std::string file_url = "file://" + file_page.string();
  const std::string http_url = h.server.url("/foreign.html");

  std::map<std::string, std::optional<Json>> seen;
  int calls_of_ours = 0;
  h.scenario([&] {
    // Our pages as they stand: a frame of the loopback server, and the whole window sent to either page.
    const std::pair<const char*, std::string> pages[] = {
        {"framing", "?frame=" + query_escape(http_url + "?framed-refused")},
        {"to-file", "?go=" + query_escape(file_url + "?top-refused")},
        {"to-http", "?go=" + query_escape(http_url + "?top-refused")},
    };
    for (const auto& [label, query] : pages) h.shell.create_window(page(label, query));
    for (const auto& [label, query] : pages)
      seen[std::string("ours ") + label] = inbox().wait("ours morvane://localhost/index.html" + query, 60s);
    calls_of_ours = g_probe_calls.load();

    // A view whose navigation policy is gone: the foreign pages get in, as the top document and as a
    // frame of our page, and meet the schemes' own checks.
    h.shell.create_window(page("open", ""));
    seen["ours open"] = inbox().wait("ours morvane://localhost/index.html", 60s);
    h.shell.post_and_wait([&] {
      WebKitWebView* view = view_of("foreign test open");
      ASSERT_NE(view, nullptr);
      const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
      while (const gulong handler = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, signal, 0, nullptr, nullptr, nullptr))
        g_signal_handler_disconnect(view, handler);
    });
    const std::string framing = "morvane://localhost/index.html?frame=" + query_escape(http_url + "?framed");
    for (const std::string& url : {http_url + "?top", file_url + "?top", framing}) {
      h.shell.post_and_wait([&] { webkit_web_view_load_uri(view_of("foreign test open"), url.c_str()); });
      const std::string expected = url == framing ? http_url + "?framed" : url;
      seen[expected] = inbox().wait(expected, 20s);
      if (url == framing) seen["ours framing open"] = inbox().wait("ours " + framing, 60s);
    }
  });

  const auto requests = h.server.requests();
  std::string log;
  for (const auto& r : requests) log += r + "\n";
  for (const auto& [who, got] : seen) log += who + ": " + (got ? got->dump() : "(no report)") + "\n";
  SCOPED_TRACE(log);

  // Our own page may do all of it, so a refusal below is the foreign page's and not a broken door.
  for (const char* who : {"ours framing", "ours to-file", "ours to-http", "ours open", "ours framing open"}) {
    ASSERT_TRUE(seen[who].has_value()) << who;
    const Json& got = *seen[who];
    EXPECT_EQ(got["call"]["body"], "\"answered\"") << who;
    EXPECT_EQ(got["fetch"]["body"], "the app's own") << who;
    EXPECT_EQ(got["img"]["value"], 7) << who;
    EXPECT_EQ(got["script"]["value"], "from the app") << who;
  }
  // Each of our pages made its call; nothing foreign got one through. A blind call (no-cors) tells no
  // origin, and is refused from our pages too: they never call that way.
  EXPECT_EQ(calls_of_ours, 3);
  EXPECT_EQ(g_probe_calls.load(), 5);
  for (const char* who : {"ours framing", "ours open"}) EXPECT_EQ((*seen[who])["blindCall"]["type"], "opaque") << who;

  // With the navigation policy in place the foreign pages never load (the file page is refused by WebKit
  // itself before the policy is asked).
  for (const auto& r : requests) EXPECT_EQ(r.find("refused"), std::string::npos) << r;
  for (const std::string& who : inbox().senders())
    if (who.rfind("ours ", 0) != 0) {
      EXPECT_EQ(who.find("refused"), std::string::npos) << who;
    }

  for (const std::string& who : {http_url + "?top", file_url + "?top"}) {
    ASSERT_TRUE(seen[who].has_value()) << who << " did not report";
    expect_refused_everywhere(*seen[who], who);
  }
  // A frame of another origin inside our page: the scheme handlers are told the view, not the frame, and
  // an <img> or a classic <script> sends no header, so only what announces its origin is refused there.
  // The navigation policy and the pages' policy (default-src 'self') keep such frames out.
  const std::string framed = http_url + "?framed";
  ASSERT_TRUE(seen[framed].has_value()) << "the framed page did not report";
  const Json& got = *seen[framed];
  EXPECT_EQ(got["origin"], "http://127.0.0.1:" + std::to_string(h.server.port)) << got.dump();
  EXPECT_NE(got["call"].value("status", 0), 200) << got.dump();
  EXPECT_NE(got["fetch"].value("body", std::string()), "the app's own") << got.dump();
}

}  // namespace
}  // namespace morvane
