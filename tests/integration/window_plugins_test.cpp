// The drag-out and dialog plugins of the GTK shell on a private X server with a window manager: a page
// calls them over the real bridge, xdotool plays the user, and a GTK drop target in this process receives
// what is dragged out.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/gtk_shell.hpp"
#include "packed_assets.hpp"
#include "x_server.hpp"
#include "shell_scenario.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Served as index.html from the packed assets; the body fills the whole window with one colour and
// loads page.js.
constexpr const char* kPageHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>plugins test</title>
<style>html, body { margin: 0; width: 100%; height: 100%; background: #2a7; }</style>
<script src="/page.js"></script></head><body></body></html>)";

// The page runs what the test asks through window.run and reports every answer.
constexpr const char* kPageJs = R"JS(
const IPC = "ipc://localhost/";
async function call(name, args) {
  const r = await fetch(IPC + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args ?? {}),
  });
  const text = await r.text();
  return { status: r.status, body: r.status === 200 ? JSON.parse(text) : text };
}
const report = (what, answer) => call("plugin:test|report", { what, answer });
window.run = (what, name, args) => call(name, args).then((answer) => report(what, answer));
// A press starts the drag the test prepared, as a page's dragstart would while the button is held.
window.addEventListener("mousedown", () => {
  if (window.dragArgs) run("drag", "plugin:drag|start_drag", window.dragArgs);
});
report("loaded", null);
)JS";


// What the page reported, by its "what".
class Reports {
 public:
  // notify_all wakes every take() that is waiting, whichever `what` it waits for; each one rescans
  // the queue.
  void add(const std::string& what, Json answer) {
    std::lock_guard<std::mutex> l(mutex_);
    reports_.emplace_back(what, std::move(answer));
    cv_.notify_all();
  }
  // Removes and returns the oldest report with this `what` and leaves the others queued, so
  // reports that arrive out of order are not lost. Answers nullopt when the timeout passes first.
  std::optional<Json> take(const std::string& what, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> l(mutex_);
    std::optional<Json> found;
    // The predicate is checked under the lock before any waiting, so a report that is already
    // queued returns at once.
    cv_.wait_for(l, timeout, [&] {
      for (auto it = reports_.begin(); it != reports_.end(); ++it)
        if (it->first == what) {
          // Copied out before erase, since erasing invalidates `it`.
          found = it->second;
          reports_.erase(it);
          return true;
        }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Kept in arrival order, so two reports with the same `what` are taken oldest first.
  std::deque<std::pair<std::string, Json>> reports_;
};

// Answers system()'s raw status, which is 0 only when the command exits 0; all output is thrown
// away.
int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Collects stdout only, with stderr dropped. Answers an empty string if popen fails.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// A plain GTK window that accepts dropped files and remembers their URIs.
struct DropTarget {
  GtkWidget* window = nullptr;
  std::mutex mutex;
  std::vector<std::string> uris;

  // Runs on the GTK thread for each drop. The URIs are stored under the mutex because received()
  // reads them from the test thread.
  static void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                          gpointer user) {
    auto* self = static_cast<DropTarget*>(user);
    gchar** list = gtk_selection_data_get_uris(data);
    {
      std::lock_guard<std::mutex> l(self->mutex);
      // A null list, when the data holds no URIs, adds nothing.
      for (gchar** u = list; u && *u; ++u) self->uris.emplace_back(*u);
    }
    g_strfreev(list);
    // Reports the drop as accepted without asking the source to delete its data.
    gtk_drag_finish(context, TRUE, FALSE, time);
  }

  // Must run on the GTK thread, hence post_and_wait. At (600, 100) and 300 × 300, the window spans
  // x 600–900 and y 100–400, which holds the release point of the first drag.
  void build() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drop target");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), 600, 100);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    // GTK_DEST_DEFAULT_ALL handles motion, highlighting and the data request itself, so only
    // drag-data-received needs a handler.
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), this);
    gtk_widget_show(window);
  }
  // Answers a copy, taken under the lock.
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> l(mutex);
    return uris;
  }
};

// Members are built in declaration order: the X server first, then dir, then the shell, which
// needs both.
struct Harness {
  test::XServer x;
  fs::path dir;
  Reports reports;
  GtkShell shell;
  DropTarget target;

  static GtkShellOptions options(const fs::path& dir) {
    // Static, so the table handed to the shell stays valid for as long as the shell exists.
    static const test::PackedAssets assets({
        {"/index.html", "text/html; charset=utf-8", kPageHtml},
        {"/page.js", "text/javascript; charset=utf-8", kPageJs},
    });
    GtkShellOptions o;
    o.assets = assets.table();
    o.website_data_dir = dir / "webview";
    return o;
  }

  // The comma expression sets DISPLAY to this test's server before options() runs and the shell
  // connects.
  explicit Harness(fs::path d) : dir(prepare(d)), shell((setenv("DISPLAY", x.display.c_str(), 1), options(dir))) {
    shell.register_drag_plugin();
    shell.register_dialog_plugin();
    // The page's report op: it queues what and answer, then replies null so the page's fetch
    // resolves.
    shell.register_plugin_op("plugin:test|report", [this](Invocation&& inv) {
      reports.add(inv.args.value("what", ""), inv.args.value("answer", Json(nullptr)));
      inv.reply->json(nullptr);
    });
  }
  static fs::path prepare(const fs::path& d) {
    // The file chooser reads settings; without a session bus, dconf would autolaunch one on this X
    // server, and its end with the server would end the test process (a closed bus raises SIGTERM).
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Clears anything left from an earlier run with the same pid before recreating the files
    // folder.
    fs::remove_all(d);
    fs::create_directories(d / "files");
    return d;
  }

  void scenario(const std::function<void()>& body) { test::run_scenario(shell, body); }

  // The page window at (100, 100), 300 × 300, without decorations.
  bool open_page() {
    WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    spec.title = "plugins page";
    spec.width = 300;
    spec.height = 300;
    spec.x = 100;
    spec.y = 100;
    spec.decorations = false;
    // True only once the page has reported "loaded", which means page.js runs and window.run
    // exists.
    return shell.create_window(spec) && reports.take("loaded").has_value();
  }

  void run(const std::string& what, const std::string& name, const Json& args) {
    // Each argument is written as a JSON literal, so strings arrive quoted and escaped. The answer
    // comes back later through reports.take(what).
    shell.evaluate_script("main", "run(" + Json(what).dump() + ", " + Json(name).dump() + ", " + args.dump() + ");");
  }
};

// Built lazily by the first test that calls harness(), then shared by every test, so the whole
// binary uses one X server and one shell.
Harness* g_harness = nullptr;
Harness& harness() {
  // The directory is named by pid, so concurrent runs of this binary do not share files.
  if (!g_harness) g_harness = new Harness(fs::temp_directory_path() / ("morvane-plugins-" + std::to_string(::getpid())));
  return *g_harness;
}
class Environment : public ::testing::Environment {
 public:
  void TearDown() override {
    // The directory is removed before the harness is deleted, while dir is still readable.
    if (g_harness) fs::remove_all(g_harness->dir);
    delete g_harness;
    g_harness = nullptr;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string write_file(const fs::path& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// A 2 × 2 PNG: the dragged file and its drag icon.
std::string png_bytes() {
  // Decoded into a GLib buffer, copied into a std::string, and the buffer freed.
  gsize size = 0;
  guchar* data = g_base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEElEQVR4nGNgqPr/H4xhDABR7gnhGCb8RwAAAABJRU5ErkJggg==", &size);
  std::string bytes(reinterpret_cast<char*>(data), size);
  g_free(data);
  return bytes;
}

TEST(WindowPlugins, DragsAFileOutAsAUriListAndAnswersWhenTheDragEnds) {
  Harness& h = harness();
  h.scenario([&] {
    ASSERT_TRUE(h.open_page());
    // The drop target is a GTK widget, so it is built on the shell's GTK thread.
    h.shell.post_and_wait([&] { h.target.build(); });
    const std::string file = write_file(h.dir / "files" / "Screenshot 1.png", png_bytes());

    // Nothing is held: the drag cannot start, and the call says why.
    h.run("early", "plugin:drag|start_drag", {{"item", {file}}, {"icon", file}});
    auto early = h.reports.take("early");
    ASSERT_TRUE(early);
    EXPECT_EQ((*early)["status"], 500);
    EXPECT_EQ((*early)["body"], "drag failed: no mouse button is held over the window");

    h.run("bad", "plugin:drag|start_drag", {{"item", "not a list"}, {"icon", file}});
    auto bad = h.reports.take("bad");
    ASSERT_TRUE(bad);
    // Only the fixed prefix of the error is checked; the detail after it is not.
    EXPECT_EQ(bad->value("body", "").rfind("invalid args `item` for command `plugin:drag|start_drag`: ", 0), 0u) << *bad;
    h.run("missing", "plugin:drag|start_drag", {{"item", {(h.dir / "gone.png").string()}}, {"icon", file}});
    auto missing = h.reports.take("missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["body"], "drag failed: not a file: " + (h.dir / "gone.png").string());

    // Pressed over the page, dragged to the target, released there.
    h.shell.evaluate_script("main", "window.dragArgs = " + Json{{"item", {file}}, {"icon", file}}.dump() + ";");
    std::this_thread::sleep_for(200ms);
    // (250, 250) is the middle of the page window, which spans 100–400 on both axes; the press
    // fires the page's mousedown handler, which starts the prepared drag.
    ASSERT_EQ(sh("xdotool mousemove 250 250 mousedown 1"), 0);
    std::this_thread::sleep_for(300ms);
    // Moves in 50-pixel steps out to x 750, so the pointer travels in stages instead of jumping.
    for (int step = 1; step <= 10; ++step) {
      sh("xdotool mousemove " + std::to_string(250 + step * 50) + " 250");
      std::this_thread::sleep_for(50ms);
    }
    // (760, 260) lies inside the drop target.
    sh("xdotool mousemove 760 260");
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(sh("xdotool mouseup 1"), 0);
    auto dropped = h.reports.take("drag");
    ASSERT_TRUE(dropped) << "the drag never ended";
    EXPECT_EQ(*dropped, (Json{{"status", 200}, {"body", {{"result", "dropped"}}}}));
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_EQ(h.target.received(), std::vector<std::string>{uri});
    g_free(uri);

    // Released where nothing takes files: cancelled.
    ASSERT_EQ(sh("xdotool mousemove 250 250 mousedown 1"), 0);
    std::this_thread::sleep_for(300ms);
    // Moves down in 60-pixel steps to y 610, below both windows, which end at y 400.
    for (int step = 1; step <= 6; ++step) {
      sh("xdotool mousemove 250 " + std::to_string(250 + step * 60));
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(sh("xdotool mouseup 1"), 0);
    auto cancelled = h.reports.take("drag");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ((*cancelled)["body"], (Json{{"result", "cancelled"}}));
    // Cleared so that later presses on the page start no drag.
    h.shell.evaluate_script("main", "window.dragArgs = null;");
    // Destroyed on the GTK thread, like its build.
    h.shell.post_and_wait([&] { gtk_widget_destroy(h.target.window); });
    h.shell.close("main");
  });
}

// Plays the user in the dialog of that title: activates it, then sends the xdotool commands.
bool in_dialog(const std::string& title, const std::string& commands) {
  // A dialog is listed before it is mapped, and activating it then fails at once: try until it takes.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Each xdotool try is capped at 10 seconds by timeout, and '^title$' matches only that exact
  // window title.
  while (sh("timeout 10 xdotool search --onlyvisible --name '^" + title + "$' windowactivate --sync") != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  // A short pause after activation before the keys are sent.
  std::this_thread::sleep_for(400ms);
  return sh("xdotool " + commands) == 0;
}

// Waits until no window has that title: a dialog being destroyed must not be mistaken for the next one.
bool gone(const std::string& title) {
  // Polls up to 200 times at 50 ms apart, about 10 seconds, before giving up.
  for (int i = 0; i < 200; ++i) {
    if (sh("xdotool search --name '^" + title + "$'") != 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(WindowPlugins, SaveDialogAddsTheChosenFiltersExtensionAndAsksBeforeReplacing) {
  Harness& h = harness();
  h.scenario([&] {
    ASSERT_TRUE(h.open_page());
    const fs::path folder = h.dir / "files";
    const Json png_filter = Json::array({{{"name", "PNG image"}, {"extensions", {"png"}}}});
    const Json save_args = {{"title", "Save capture"}, {"defaultPath", (folder / "shot.png").string()}, {"filters", png_filter}};

    h.run("typed", "plugin:dialog|save", save_args);
    // ctrl+a replaces the default name; the typed name has no extension, so the answer shows that
    // the PNG filter adds ".png".
    ASSERT_TRUE(in_dialog("Save capture", "key ctrl+a type 'edited copy'"));
    ASSERT_EQ(sh("xdotool key Return"), 0);
    auto typed = h.reports.take("typed");
    ASSERT_TRUE(typed);
    ASSERT_TRUE(gone("Save capture"));
    EXPECT_EQ(*typed, (Json{{"status", 200}, {"body", (folder / "edited copy.png").string()}}));

    h.run("cancelled", "plugin:dialog|save", save_args);
    ASSERT_TRUE(in_dialog("Save capture", "key Escape"));
    auto cancelled = h.reports.take("cancelled");
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(gone("Save capture"));
    // Escape answers a 200 with a null body, not an error.
    EXPECT_EQ(*cancelled, (Json{{"status", 200}, {"body", nullptr}}));

    // "existing" becomes existing.png, which is there: the user is asked, and Cancel keeps the file.
    write_file(folder / "existing.png", "keep me");
    h.run("kept", "plugin:dialog|save", save_args);
    ASSERT_TRUE(in_dialog("Save capture", "key ctrl+a type existing"));
    ASSERT_EQ(sh("xdotool key Return"), 0);
    // The replace question is its own dialog; Escape there cancels the whole save, which answers
    // null.
    ASSERT_TRUE(in_dialog("Replace File", "key Escape"));
    auto kept = h.reports.take("kept");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(gone("Save capture"));
    ASSERT_TRUE(gone("Replace File"));
    EXPECT_EQ((*kept)["body"], nullptr);
    // Reads the file back with cat to show that its content was left untouched.
    EXPECT_EQ(output_of("cat '" + (folder / "existing.png").string() + "'"), "keep me");

    // Replace answers the path with the extension.
    h.run("replaced", "plugin:dialog|save", save_args);
    ASSERT_TRUE(in_dialog("Save capture", "key ctrl+a type existing"));
    ASSERT_EQ(sh("xdotool key Return"), 0);
    // alt+r chooses Replace in the question dialog.
    ASSERT_TRUE(in_dialog("Replace File", "key alt+r"));
    auto replaced = h.reports.take("replaced");
    ASSERT_TRUE(replaced);
    EXPECT_EQ((*replaced)["body"], (folder / "existing.png").string());

    // filters given as a string instead of an array is an argument error, checked again by its
    // prefix only.
    h.run("bad", "plugin:dialog|save", {{"filters", "png"}});
    auto bad = h.reports.take("bad");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->value("body", "").rfind("invalid args `filters` for command `plugin:dialog|save`: ", 0), 0u) << *bad;
    h.shell.close("main");
  });
}

}  // namespace
}  // namespace morvane
