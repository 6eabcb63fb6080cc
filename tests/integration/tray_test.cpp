// The tray on a real session bus: the item registers with a watcher, shows its properties and its menu
// over dbusmenu, and the panel's Activate and menu clicks reach the application.
#include <gtest/gtest.h>

#include "app/recording_watch.hpp"
#include "control/tray.hpp"
#include "platform/linux/sni_tray.hpp"
#include "session_bus.hpp"
#include "stderr_capture.hpp"
#include "unit/app/app_fixture.hpp"

namespace morvane {
namespace {

// The bus every test and watcher in this binary connects to. The environment below creates it
// before the first test and frees it after the last one, so tests only read g_bus->address and
// never own it.
test::PrivateSessionBus* g_bus = nullptr;

// Registered through the static initializer of g_env, so gtest calls SetUp once before any test
// and TearDown once after all of them.
struct BusEnvironment : ::testing::Environment {
  void SetUp() override { g_bus = new test::PrivateSessionBus(); }
  void TearDown() override {
    delete g_bus;
    g_bus = nullptr;
  }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// One menu line of a dbusmenu layout.
struct MenuLine {
  // The dbusmenu item id, which is what an Event call needs in order to address a click to this
  // line.
  int id = 0;
  // Left empty unless the layout sets "type"; the tests treat "separator" as a divider with no
  // action.
  std::string type;
  std::string label;
  // An item whose properties leave out "visible" counts as shown.
  bool visible = true;
};

// The menu's top level, as a panel reads it: asked once, since the menu is exported before the item registers.
std::vector<MenuLine> menu_layout(test::TestWatcher& watcher, const std::string& bus_name) {
  // Stays null if the call throws. The failure is recorded with ADD_FAILURE instead of a fatal
  // assertion because this helper returns a value, and the caller then gets an empty list.
  GVariant* reply = nullptr;
  try {
    // Asks from the root item 0 with depth -1 and an empty property-name list, the request a panel
    // sends for the whole menu with every property.
    reply = watcher.call(bus_name, SniTray::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  std::vector<MenuLine> lines;
  if (!reply) return lines;
  guint revision = 0;
  GVariant* root = nullptr;
  // The reply is a revision and the root node; the revision is read but no check depends on it.
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // Child 2 of the root tuple is its av of children. Only this top level is read; submenus inside
  // children are not walked.
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child comes boxed in a variant and is unwrapped to reach its own (ia{sv}av) tuple.
    GVariant* child = g_variant_get_variant(boxed);
    MenuLine line;
    GVariant* props = nullptr;
    // nullptr as the last target skips the child's own children array.
    g_variant_get(child, "(i@a{sv}av)", &line.id, &props, nullptr);
    const gchar* text = nullptr;
    // "&s" borrows the string from props, so it is copied into std::string before props is
    // unreffed below.
    if (g_variant_lookup(props, "type", "&s", &text)) line.type = text;
    if (g_variant_lookup(props, "label", "&s", &text)) line.label = text;
    gboolean visible = TRUE;
    if (g_variant_lookup(props, "visible", "b", &visible)) line.visible = visible;
    lines.push_back(line);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return lines;
}

// Sends a dbusmenu "clicked" Event with an int32 0 data variant and timestamp 0, then drops the
// empty reply.
void click(test::TestWatcher& watcher, const std::string& bus_name, int item_id) {
  g_variant_unref(watcher.call(bus_name, SniTray::kMenuPath, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", item_id, "clicked", g_variant_new_int32(0), 0u)));
}

// Before each test, wires this tray into the app's platform and creates a hidden "main" window. It
// then clears the recorded shell ops, so expectations see only ops the test itself causes.
struct TrayTest : ::testing::Test {
  TrayTest() {
    f.app.platform().tray = &tray;
    // The window starts hidden so that Activate or History has to produce a "show main" op.
    f.fake.shell.create_window({.label = "main", .url = "index.html", .visible = false});
    f.fake.shell.clear_ops();
  }

  GVariant* item_call(const char* path, const char* iface, const char* method, GVariant* args) {
    return watcher->call(tray.bus_name(), path, iface, method, args);
  }

  std::vector<MenuLine> layout() { return menu_layout(*watcher, tray.bus_name()); }

  void click(int item_id) { morvane::click(*watcher, tray.bus_name(), item_id); }

  // Declared first, so the watcher is on the bus before any test builds the tray. Held in a
  // unique_ptr so a test can destroy it and put a new one in its place.
  std::unique_ptr<test::TestWatcher> watcher = std::make_unique<test::TestWatcher>(g_bus->address);
  test::AppFixture f;
  SniTray tray;
};

// A desktop whose panel starts after the app (or that has none): the tray says so, and its item registers
// with the first watcher that appears.
TEST(TrayWithoutWatcher, SaysSoAndRegistersWithAWatcherThatAppearsLater) {
  // No fixture here: no watcher may exist when build_tray runs, or the missing-watcher message
  // would not appear.
  test::AppFixture f;
  SniTray tray;
  f.app.platform().tray = &tray;
  // The capture must start before build_tray for the tray's complaint to be caught.
  test::StderrCapture err;
  build_tray(f.app);
  EXPECT_TRUE(err.contains("[tray] no StatusNotifierWatcher on the session bus")) << err.text();
  // The watcher appears only after the tray is built; iterate_until turns the loop until the item
  // finds it and registers.
  test::TestWatcher watcher(g_bus->address);
  EXPECT_TRUE(test::iterate_until([&] { return !watcher.registered().empty(); }));
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{tray.bus_name()});
  EXPECT_FALSE(menu_layout(watcher, tray.bus_name()).empty());
}

TEST_F(TrayTest, TheItemRegistersWithItsIconTooltipAndMenu) {
  build_tray(f.app);
  ASSERT_TRUE(test::iterate_until([&] { return !watcher->registered().empty(); }));
  EXPECT_EQ(watcher->registered(), std::vector<std::string>{tray.bus_name()});

  // GetAll answers (a{sv}); child 0 is the property dictionary.
  GVariant* all = item_call(SniTray::kItemPath, "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  GVariant* props = g_variant_get_child_value(all, 0);
  const gchar* text = nullptr;
  ASSERT_TRUE(g_variant_lookup(props, "Id", "&s", &text));
  EXPECT_STREQ(text, "main-tray");
  ASSERT_TRUE(g_variant_lookup(props, "Menu", "&o", &text));
  EXPECT_STREQ(text, "/MenuBar");
  gboolean is_menu = TRUE;
  ASSERT_TRUE(g_variant_lookup(props, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu);  // a left click activates instead of opening the menu
  // Looked up with the full tuple type, so a tooltip of any other shape yields null and fails the
  // assertion; child 2 of the tuple is the text read as the title.
  GVariant* tooltip = g_variant_lookup_value(props, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_TRUE(tooltip);
  const gchar* title = nullptr;
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Morvane");
  GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_TRUE(pixmaps);
  ASSERT_GT(g_variant_n_children(pixmaps), 0u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  // Each pixmap is width × height pixels of 4 bytes each, e.g. 22 × 22 gives 1936 bytes.
  EXPECT_EQ(g_variant_get_size(bytes), static_cast<gsize>(w) * h * 4);
  gsize n = 0;
  const auto* argb = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &n, 1));
  // Byte offset of the middle pixel: row h/2, column w/2, 4 bytes per pixel. For 22 × 22 that is
  // (11·22 + 11)·4 = 1012, and byte 0 of an ARGB pixel is its alpha.
  const gsize centre = (static_cast<gsize>(h / 2) * w + w / 2) * 4;
  EXPECT_EQ(argb[centre], 255);  // opaque in the middle, a transparent corner
  EXPECT_EQ(argb[0], 0);
  for (GVariant* v : {bytes, pixmaps, tooltip, props, all}) g_variant_unref(v);

  std::vector<std::string> lines;
  for (const MenuLine& l : layout())
    lines.push_back(l.type == "separator" ? "---" : l.visible ? l.label : "(hidden) " + l.label);
  EXPECT_EQ(lines, (std::vector<std::string>{"(hidden) Stop recording", "Capture Area", "Fullscreen", "Window", "Record GIF", "Record Video",
                                             "Scrolling Capture", "OCR Text", "---", "History", "Unlock All Pins",
                                             "Close All Pins", "Settings", "---", "Quit"}));
}

// A watcher may ask for the menu the moment the item registers, before the item has turned its main loop.
TEST(TrayMenu, IsThereWhenTheWatcherAsksForItAtOnce) {
  // This watcher queries kMenuPath itself as soon as an item registers, and it exists before the
  // tray so that the query comes at once.
  test::TestWatcher watcher(g_bus->address, SniTray::kMenuPath);
  test::AppFixture f;
  SniTray tray;
  f.app.platform().tray = &tray;
  build_tray(f.app);
  ASSERT_TRUE(test::iterate_until([&] { return !watcher.menu_answers().empty(); }));
  // One answer is expected, counting every entry of tray_menu(), separators included.
  EXPECT_EQ(watcher.menu_answers(), std::vector<std::string>{std::to_string(tray_menu().size()) + " entries"});
}

TEST_F(TrayTest, ActivateShowsMainAndOtherButtonsDoNothing) {
  build_tray(f.app);
  g_variant_unref(item_call(SniTray::kItemPath, "org.kde.StatusNotifierItem", "SecondaryActivate",
                            g_variant_new("(ii)", 0, 0)));
  g_variant_unref(item_call(SniTray::kItemPath, "org.kde.StatusNotifierItem", "ContextMenu",
                            g_variant_new("(ii)", 0, 0)));
  g_variant_unref(item_call(SniTray::kItemPath, "org.kde.StatusNotifierItem", "Scroll",
                            g_variant_new("(is)", 1, "vertical")));
  // The condition is never true, so the loop runs for its whole limit of 100. That gives the three
  // calls above time to act before the check that they caused no shell ops.
  test::iterate_until([] { return false; }, 100);
  EXPECT_EQ(f.fake.shell.ops(), std::vector<std::string>{});
  g_variant_unref(
      item_call(SniTray::kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10)));
  // Activate shows, unminimizes and focuses main, so the wait is for exactly three ops.
  EXPECT_TRUE(test::iterate_until([&] { return f.fake.shell.ops().size() == 3; }));
  EXPECT_EQ(f.fake.shell.ops(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST_F(TrayTest, EveryMenuClickReachesItsItem) {
  std::vector<std::string> clicked;
  TraySpec spec;
  spec.id = "main-tray";
  spec.menu = tray_menu();
  // Built directly with a recording callback instead of build_tray, so each click lands in
  // `clicked` in the order it arrives and not in the app.
  tray.build(spec, [&](const std::string& id) { clicked.push_back(id); }, [](const TrayEvent&) {});
  std::vector<std::string> expected;
  for (const auto& e : tray_menu())
    if (!e.separator) expected.push_back(e.id);
  for (const MenuLine& line : layout())
    if (line.type != "separator") click(line.id);
  // The wait's result is not asserted; a shortfall shows up in the comparison that follows.
  test::iterate_until([&] { return clicked.size() == expected.size(); });
  EXPECT_EQ(clicked, expected);
}

TEST_F(TrayTest, HistoryThroughTheMenuShowsMain) {
  build_tray(f.app);
  for (const MenuLine& line : layout())
    if (line.label == "History") click(line.id);
  EXPECT_TRUE(test::iterate_until([&] { return f.fake.shell.ops().size() == 2; }));
  // History shows and focuses main but does not unminimize it, so two ops are expected instead of
  // Activate's three.
  EXPECT_EQ(f.fake.shell.ops(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST_F(TrayTest, StopRecordingShowsInTheMenuWhileAGifRecordsAndStopsIt) {
  build_tray(f.app);
  // Re-reads the layout on every call, because the line's visibility changes while the test runs.
  const auto stop_line = [&] {
    for (const MenuLine& line : layout())
      if (line.label == "Stop recording") return line;
    ADD_FAILURE() << "no Stop recording in the menu";
    return MenuLine{};
  };
  EXPECT_FALSE(stop_line().visible);
  GifSession session;
  // Puts a session into the shared state under its lock; recording_changed then makes the tray
  // re-read that state.
  f.app.state().gif_session.lock()->emplace(session);
  recording_changed(f.app);
  EXPECT_TRUE(test::iterate_until([&] { return stop_line().visible; }));
  click(stop_line().id);
  // The menu item sets the session's stop flag and leaves cancel unset, so the GIF is stopped and
  // not discarded.
  EXPECT_TRUE(test::iterate_until([&] { return session.stop->load(); }));
  EXPECT_FALSE(session.cancel->load());
  f.app.state().gif_session.lock()->reset();
  recording_changed(f.app);
  EXPECT_TRUE(test::iterate_until([&] { return !stop_line().visible; }));
}

TEST_F(TrayTest, ANewWatcherGetsTheItemAgain) {
  build_tray(f.app);
  // The old watcher goes away before the new one is made, as when a panel restarts; the item must
  // then register again on its own.
  watcher.reset();  // the panel restarts
  watcher = std::make_unique<test::TestWatcher>(g_bus->address);
  EXPECT_TRUE(test::iterate_until([&] { return !watcher->registered().empty(); }));
  EXPECT_EQ(watcher->registered(), std::vector<std::string>{tray.bus_name()});
}

// Everything in the child: the death test re-runs this binary for it.
void quit_through_the_menu() {
  test::AppFixture f;
  SniTray tray;
  f.app.platform().tray = &tray;
  test::TestWatcher watcher(g_bus->address);
  build_tray(f.app);
  for (const MenuLine& line : menu_layout(watcher, tray.bus_name()))
    if (line.label == "Quit") click(watcher, tray.bus_name(), line.id);
  // The limit of 3000 only bounds the wait; Quit is expected to end the process inside this loop.
  test::iterate_until([] { return false; }, 3000);  // the process ends in here
}

TEST(TrayQuit, TheQuitItemEndsTheProcessWithCodeZero) {
  // GTEST_FLAG_SET changes a process-wide flag, so the style also holds for any death test that
  // runs after this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any stderr; only exit code 0 is checked.
  EXPECT_EXIT(quit_through_the_menu(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane
