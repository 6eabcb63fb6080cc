// The built pages in the real web views: every page of the embedded assets loads under the asset scheme
// and its content-security policy, the theme bootstrap applies the mirror, the fonts load, the module
// scripts reach the store over the IPC scheme, and a native "settings-changed" re-themes the pages that
// follow the file.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

struct PageCase {
  const char* file;
  const char* title;
  const char* body_class;
  bool follows_file;  // calls useTheme: re-reads the theme from the settings file
};

constexpr PageCase kPages[] = {
    {"index", "Morvane", "", true},
    {"settings", "Morvane — Settings", "", true},
    {"capture", "Morvane Capture", "capture-overlay", false},
    {"qao", "Morvane QAO", "capture-overlay", true},
    {"colorpicker", "Morvane — Color", "capture-overlay", true},
    {"ocr", "Morvane — Text Recognition", "", true},
    {"pin", "Morvane Pin", "capture-overlay", false},
    {"annotate", "Morvane — Annotate", "", true},
    {"background", "Morvane — Background", "", true},
    {"scroll", "Morvane Scrolling Capture", "capture-overlay", false},
    {"recorder", "Morvane Recording", "capture-overlay", false},
};

// The settings file as the pages see it through the store operations; only the theme matters here.
class ThemeStore {
 public:
  void set(const std::string& theme) {
    std::lock_guard<std::mutex> l(mutex_);
    theme_ = theme;
  }
  Json get() {
    std::lock_guard<std::mutex> l(mutex_);
    ++reads_;
    return Json{{"exists", true}, {"value", theme_}};
  }
  int reads() {
    std::lock_guard<std::mutex> l(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::string theme_ = "system";
  int reads_ = 0;
};

WebKitWebView* find_view(const std::string& label_title_part) {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri && std::string(uri).find("/" + label_title_part + ".html") != std::string::npos) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

class Driver {
 public:
  explicit Driver(GtkShell& shell) : shell_(shell) {}

  // Runs an async function body in the page of that file; answers its result as a string ("" on failure).
  std::string eval(const std::string& file, const std::string& body) {
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = done->get_future();
    shell_.post([file, body, done] {
      WebKitWebView* view = find_view(file);
      if (!view) return done->set_value("");
      auto* keep = new std::shared_ptr<std::promise<std::string>>(done);
      webkit_web_view_call_async_javascript_function(
          view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<std::string>>> p(
                static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            std::string text;
            if (value) {
              char* s = jsc_value_to_string(value);
              text = s ? s : "";
              g_free(s);
              g_object_unref(value);
            }
            g_clear_error(&error);
            (*p)->set_value(text);
          },
          keep);
    });
    if (result.wait_for(10s) != std::future_status::ready) return "";
    return result.get();
  }

  // Polls the expression until it gives the expected text.
  bool wait_for(const std::string& file, const std::string& expression, const std::string& expected,
                std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (eval(file, "return String(" + expression + ");") == expected) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  GtkShell& shell_;
};

class PagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xserver_ = new test::XServer("1024x768x24", false);
    setenv("DISPLAY", xserver_->display.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xserver_;
    xserver_ = nullptr;
  }

  static test::XServer* xserver_;
};

test::XServer* PagesTest::xserver_ = nullptr;

TEST_F(PagesTest, EveryPageLoadsWithTheMirroredThemeAndFollowsSettingsChanged) {
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("morvane-pages-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);

  GtkShellOptions options;
  options.website_data_dir = data / "webview";
  options.website_cache_dir = data / "cache";
  options.content_security_policy = kContentSecurityPolicy;
  GtkShell shell(std::move(options));

  ThemeStore store;
  store.set("carbon");
  shell.register_plugin_op("plugin:store|load", [](Invocation&& call) { call.reply->json(nullptr); });
  shell.register_plugin_op("plugin:store|get", [&store](Invocation&& call) {
    if (call.args.value("key", "") == "theme") return call.reply->json(store.get());
    call.reply->json(Json{{"exists", false}, {"value", nullptr}});
  });

  std::atomic<bool> finished{false};
  std::thread driver_thread([&] {
    Driver driver(shell);
    // 1. The main page reads "carbon" from the file and writes the mirror.
    WindowSpec main{.label = "main", .url = "index.html", .title = "Morvane", .width = 400, .height = 300};
    shell.post_and_wait([&] { EXPECT_TRUE(shell.create_window(main)); });
    // The first page also starts the web process, which a loaded machine can take most of a minute over.
    EXPECT_TRUE(driver.wait_for("index", "document.documentElement.dataset.theme", "carbon", 60s));
    EXPECT_EQ(driver.eval("index", "return localStorage.getItem('morvane.theme');"), "carbon");

    // 2. The file now says amethyst, the mirror still carbon. Pages without useTheme open first: carbon
    //    can only come from the bootstrap. Pages with it then read the file (and mirror amethyst).
    store.set("amethyst");
    std::vector<const PageCase*> order;
    for (const PageCase& page : kPages)
      if (!page.follows_file) order.push_back(&page);
    for (const PageCase& page : kPages)
      if (page.follows_file && std::string(page.file) != "index") order.push_back(&page);
    for (const PageCase* page : order) {
      WindowSpec spec{.label = page->file, .url = std::string(page->file) + ".html", .title = page->title,
                      .width = 400, .height = 300};
      shell.post_and_wait([&] { EXPECT_TRUE(shell.create_window(spec)) << page->file; });
      const std::string theme = page->follows_file ? "amethyst" : "carbon";
      EXPECT_TRUE(driver.wait_for(page->file, "document.readyState", "complete")) << page->file;
      EXPECT_TRUE(driver.wait_for(page->file, "document.documentElement.dataset.theme", theme)) << page->file;
      EXPECT_EQ(driver.eval(page->file, "return document.documentElement.style.colorScheme;"), "dark") << page->file;
      EXPECT_EQ(driver.eval(page->file, "return document.title;"), page->title);
      EXPECT_EQ(driver.eval(page->file, "return document.body.className;"), page->body_class);
      const std::string background = page->body_class[0] ? "rgba(0, 0, 0, 0)" : "rgb(23, 22, 29)";
      EXPECT_EQ(driver.eval(page->file, "return getComputedStyle(document.body).backgroundColor;"), background)
          << page->file;
    }
    EXPECT_EQ(driver.eval("index", "return localStorage.getItem('morvane.theme');"), "amethyst");

    // 3. The font is served and loads in the web view.
    EXPECT_EQ(driver.eval("settings",
                          "const faces = await document.fonts.load('600 13px Inter');"
                          "return faces.map(f => f.status + ' ' + f.weight).join();"),
              "loaded 400 700");
    // The symbol fonts load too, and the emoji draw in colour (colour bitmaps inside a web font).
    EXPECT_EQ(driver.eval("settings",
                          "const faces = [...await document.fonts.load('13px \"Morvane Symbols\"', '\\u2715'),"
                          " ...await document.fonts.load('13px \"Morvane Emoji\"', '\\u{1F3A4}')];"
                          "return faces.map(f => f.family + ' ' + f.status).join();"),
              "Morvane Symbols loaded,Morvane Emoji loaded");
    EXPECT_EQ(driver.eval("settings", R"JS(
        const c = document.createElement('canvas');
        c.width = c.height = 64;
        const g = c.getContext('2d');
        g.font = '48px "Morvane Emoji"';
        g.fillText('\u{1F3A4}', 4, 52);
        const d = g.getImageData(0, 0, 64, 64).data;
        let coloured = 0;
        for (let i = 0; i < d.length; i += 4)
          if (d[i + 3] > 200 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) ++coloured;
        return coloured > 50 ? 'in colour' : coloured + ' coloured pixels';)JS"),
              "in colour");

    // 4. A native "settings-changed" makes every page that follows the file re-read it.
    store.set("glass-light");
    shell.emit("settings-changed", nullptr);
    for (const PageCase& page : kPages) {
      const std::string theme = page.follows_file ? "glass-light" : "carbon";
      EXPECT_TRUE(driver.wait_for(page.file, "document.documentElement.dataset.theme", theme)) << page.file;
    }
    EXPECT_EQ(driver.eval("index", "return getComputedStyle(document.body).backgroundImage.split('radial-gradient').length - 1;"),
              "3");
    finished = true;
    shell.quit();
  });
  shell.run([] {});
  driver_thread.join();
  EXPECT_TRUE(finished.load());
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace morvane
