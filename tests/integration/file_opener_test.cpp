// Reveal and open against a real session bus and GIO's real default-handler lookup: a test file manager
// serves org.freedesktop.FileManager1, and a test application, made the default for folders and PNG files
// through a private mimeapps.list, records what it is asked to open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/linux/gio_file_opener.hpp"
#include "session_bus.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Introspection data for the test file manager, declaring only ShowItems with arguments (as s);
// the handler below unpacks exactly that shape with "(^a&s&s)".
constexpr const char* kFileManagerXml = R"(<node>
  <interface name='org.freedesktop.FileManager1'>
    <method name='ShowItems'>
      <arg name='uris' type='as' direction='in'/><arg name='startup_id' type='s' direction='in'/>
    </method>
  </interface></node>)";

// Shared by every test: the temporary root holding the XDG folders, the recorder and its log, and
// the private session bus. DesktopEnvironment fills both in before the first test.
struct Desktop {
  fs::path root;
  test::PrivateSessionBus* bus = nullptr;
};
Desktop g_desktop;

// GIO reads the XDG folders once, so they are set before anything touches it.
struct DesktopEnvironment : ::testing::Environment {
  void SetUp() override {
    // mkdtemp replaces the trailing Xs in this writable array and returns it, giving the run a
    // directory of its own.
    char pattern[] = "/tmp/morvane-opener-XXXXXX";
    g_desktop.root = fs::path(mkdtemp(pattern));
    const fs::path apps = g_desktop.root / "data" / "applications";
    fs::create_directories(apps);
    fs::create_directories(g_desktop.root / "config");
    fs::create_directories(g_desktop.root / "captures" / "with space");
    const fs::path recorder = g_desktop.root / "record-open.sh";
    // The recorder script appends each of its arguments as one line of opened.log, so the first
    // line is the path the desktop entry handed it.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << (g_desktop.root / "opened.log").string()
                            << "\"\n";
    // owner_all includes execute, which the desktop entry's Exec needs to run the script.
    fs::permissions(recorder, fs::perms::owner_all);
    // %f hands the application one local path, not a URI, which is why the tests compare plain
    // paths; MimeType covers folders and PNG files.
    std::ofstream(apps / "morvane-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" << recorder.string()
        << " %f\nMimeType=inode/directory;image/png;\nNoDisplay=true\n";
    // With XDG_CONFIG_HOME pointed at this folder, GIO picks the test opener as the default for
    // both types.
    std::ofstream(g_desktop.root / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=morvane-test-opener.desktop\n"
           "image/png=morvane-test-opener.desktop\n";
    setenv("XDG_DATA_HOME", (g_desktop.root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_desktop.root / "config").c_str(), 1);
    g_desktop.bus = new test::PrivateSessionBus();
  }
  void TearDown() override {
    // The bus goes before its folder is removed.
    delete g_desktop.bus;
    fs::remove_all(g_desktop.root);
  }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// A file manager on the bus that records ShowItems, or refuses it.
struct TestFileManager {
  // With refuse set, every ShowItems gets a D-Bus Failed error, which the reveal test expects to
  // end in opening the folder.
  explicit TestFileManager(bool refuse = false)
      : service(g_desktop.bus->address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                kFileManagerXml, [this, refuse](const std::string&, GVariant* params, GDBusMethodInvocation* call) {
                  if (refuse) {
                    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed", "no");
                    return;
                  }
                  const gchar** uris = nullptr;
                  const gchar* startup = nullptr;
                  // ^a&s yields a new array of strings borrowed from params, so only the array is
                  // released with g_free below.
                  g_variant_get(params, "(^a&s&s)", &uris, &startup);
                  // The mutex guards shown, which the handler fills and items() copies.
                  std::lock_guard<std::mutex> l(mutex);
                  for (const gchar** u = uris; u && *u; ++u) shown.push_back(*u);
                  g_free(uris);
                  // A null value sends an empty reply, which tells the caller the call succeeded.
                  g_dbus_method_invocation_return_value(call, nullptr);
                }) {}

  std::vector<std::string> items() {
    std::lock_guard<std::mutex> l(mutex);
    return shown;
  }

  std::mutex mutex;
  std::vector<std::string> shown;
  // Declared last, so it is built after the mutex and list its handler uses through this, and
  // destroyed before them.
  test::TestBusService service;
};

class FileOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with no log, so a log that exists later was written during that test.
    fs::remove(log());
    capture = g_desktop.root / "captures" / "with space" / "shot 1.png";
    // The eight-byte PNG signature makes the contents match image/png as well as the name.
    std::ofstream(capture, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
  }
  static fs::path log() { return g_desktop.root / "opened.log"; }
  // What the test application was asked to open, once it has run (it is started asynchronously).
  static std::optional<std::string> opened() {
    std::string line;
    // Reads the log until it holds a line; if the wait gives up, line stays empty and the result
    // is nullopt.
    test::iterate_until([&] {
      std::ifstream in(log());
      return static_cast<bool>(std::getline(in, line));
    });
    if (line.empty()) return std::nullopt;
    return line;
  }

  GioFileOpener opener;
  fs::path capture;
};

TEST_F(FileOpenerTest, RevealAsksTheFileManagerToSelectTheFile) {
  TestFileManager manager;
  opener.reveal(capture);
  // Spaces are percent-encoded in the URI, and only the file itself is sent, not its folder.
  EXPECT_EQ(manager.items(), std::vector<std::string>{"file://" + (g_desktop.root / "captures").string() +
                                                      "/with%20space/shot%201.png"});
  EXPECT_FALSE(fs::exists(log()));  // the folder was not opened as well
}

TEST_F(FileOpenerTest, WithoutAFileManagerOrWhenItRefusesRevealOpensTheFolder) {
  for (bool with_refusing_manager : {false, true}) {
    SCOPED_TRACE(with_refusing_manager ? "manager refuses" : "no manager on the bus");
    fs::remove(log());
    // The optional holds a manager only in the refusing case, and drops it at the end of each
    // pass.
    std::optional<TestFileManager> manager;
    if (with_refusing_manager) manager.emplace(true);
    opener.reveal(capture);
    EXPECT_EQ(opened(), capture.parent_path().string());
  }
}

TEST_F(FileOpenerTest, OpenHandsTheFileToItsDefaultApplication) {
  opener.open(capture);
  EXPECT_EQ(opened(), capture.string());
}

TEST_F(FileOpenerTest, OpenWithNoApplicationForTheTypeFailsWithTheCause) {
  const fs::path odd = g_desktop.root / "captures" / "clip.morvane-unknown-type";
  // Bytes and an extension that match no type with a registered application, so open must throw.
  std::ofstream(odd, std::ios::binary) << std::string("\0\1\2\3\xff", 5);  // application/octet-stream
  try {
    opener.open(odd);
    FAIL() << "open should fail";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  // No log means the test application was never started.
  EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
}  // namespace morvane
