// The Linux desktop pieces on real files and sockets: the autostart entry and its Exec quoting, and the
// single-instance guard (lock, hand-over, private folder, same-user peers only).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "fake_platform.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "platform/linux/single_instance.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file into a string; the tests call it only after enable has written the entry.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each case pairs one argv with its expected Exec value. A plain path stays bare, while a space,
// quote, backslash, dollar, backtick, apostrophe, semicolon or empty argument makes the value
// double-quoted. A percent sign is doubled even when the value stays bare.
TEST(DesktopExec, QuotesAndEscapesByTheDesktopEntryRules) {
  struct Case {
    std::vector<std::string> argv;
    std::string exec;
  };
  const Case cases[] = {
      {{"/usr/bin/morvane", "--hidden"}, "/usr/bin/morvane --hidden"},
      {{"/opt/My Apps/morvane", "--hidden"}, "\"/opt/My Apps/morvane\" --hidden"},
      {{"/a\"b"}, "\"/a\\\\\"b\""},     // quote escape \" then the backslash doubles
      {{"/a\\b"}, "\"/a\\\\\\\\b\""},   // a literal backslash is four
      {{"/a$b`c"}, "\"/a\\\\$b\\\\`c\""},
      {{"/a'b"}, "\"/a'b\""},
      {{"/100%/m"}, "/100%%/m"},        // a field code is never formed
      {{"/x;rm -rf ~"}, "\"/x;rm -rf ~\""},
      {{""}, "\"\""},
  };
  // Streaming argv[0] names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_value(c.argv), c.exec) << c.argv[0];
  // Newline and tab cannot be escaped in an Exec value, so they are refused with invalid_argument
  // rather than written.
  EXPECT_THROW(desktop_exec_value({"/a\nb"}), std::invalid_argument);
  EXPECT_THROW(desktop_exec_value({"/a\tb"}), std::invalid_argument);
}

TEST(XdgAutostart, EnableWritesAnEntryThatDisableRemoves) {
  fake::FakePlatform root;
  const fs::path entry = root.root / "config" / "autostart" / "com.kelto.morvane.desktop";
  // Constructing writes nothing; the first is_enabled sees no file until enable runs.
  XdgAutostart autostart(entry, "Morvane", {"/opt/My Apps/morvane", "--hidden"});
  EXPECT_FALSE(autostart.is_enabled());
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  const std::string text = read_text(entry);
  // rfind with position 0 tests that the text starts with the group header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  // The Exec line uses the same quoting that desktop_exec_value produced for this argv.
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/morvane\" --hidden\n"), std::string::npos) << text;

  // A desktop that switches the entry off keeps the file and marks it.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  // The file still exists, so is_enabled must read its content and treat Hidden=true as off, not
  // only check that the file exists.
  EXPECT_FALSE(autostart.is_enabled());

  autostart.disable();
  EXPECT_FALSE(fs::exists(entry));
  // Disabling when the entry is already gone is not an error.
  EXPECT_NO_THROW(autostart.disable());
}

TEST(XdgAutostart, AFailureNamesTheStepAndLeavesNothingBehind) {
  fake::FakePlatform root;
  // A regular file named config makes creating the autostart folder fail partway.
  std::ofstream(root.root / "config") << "a file where the folder should be";
  XdgAutostart blocked(root.root / "config" / "autostart" / "m.desktop", "Morvane", {"/bin/m", "--hidden"});
  try {
    blocked.enable();
    FAIL() << "enable succeeded";
  } catch (const std::runtime_error& e) {
    // The message only has to contain "failed", alongside whatever step it names.
    EXPECT_NE(std::string(e.what()).find("failed"), std::string::npos) << e.what();
  }
  XdgAutostart bad_path(root.root / "m.desktop", "Morvane", {"/bin/m\n", "--hidden"});
  // desktop_exec_value throws invalid_argument for the newline, which is not a runtime_error, so
  // enable must turn that error into a runtime_error.
  EXPECT_THROW(bad_path.enable(), std::runtime_error);
  // Because the refusal comes before anything is written, no entry file is left.
  EXPECT_FALSE(fs::exists(root.root / "m.desktop"));
}

// Collects hand-overs from the listener thread.
struct Launches {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<InstanceLaunch> got;
  // The returned callback captures this, so the Launches must outlive the listener that calls it.
  std::function<void(InstanceLaunch)> sink() {
    return [this](InstanceLaunch l) {
      std::lock_guard<std::mutex> lock(mutex);
      got.push_back(std::move(l));
      cv.notify_all();
    };
  }
  // The predicate covers launches that arrived before the wait began; the result is false only on
  // timeout.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return got.size() >= n; });
  }
};

TEST(InstanceGuard, ASecondProcessHandsItsArgumentsToTheFirst) {
  fake::FakePlatform root;
  const fs::path dir = root.root / "run" / "com.kelto.morvane";
  // Only the parent is made; claim creates the instance folder itself, with mode 0700 as checked
  // below.
  fs::create_directories(dir.parent_path());
  Launches launches;
  {
    InstanceGuard first(dir);
    ASSERT_EQ(first.claim(), InstanceRole::kFirst);
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and compares permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    InstanceGuard second(dir);
    ASSERT_EQ(second.claim(), InstanceRole::kSecond);
    // Hand-overs sent before the first listens wait for it.
    std::thread early([&] { second.hand_over({{"morvane", "--hidden"}, "/work/here"}); });
    // The pause lets hand_over start before listen, so the launch must be held until the first
    // listens.
    std::this_thread::sleep_for(100ms);
    first.listen(launches.sink());
    // Joining first means hand_over has returned, so the launch was accepted before the wait
    // below.
    early.join();
    ASSERT_TRUE(launches.wait_for(1, 5s));
    EXPECT_EQ(launches.got[0].args, (std::vector<std::string>{"morvane", "--hidden"}));
    EXPECT_EQ(launches.got[0].cwd, "/work/here");

    InstanceGuard third(dir);
    ASSERT_EQ(third.claim(), InstanceRole::kSecond);
    // UTF-8 bytes and embedded quotes must arrive byte for byte.
    third.hand_over({{"morvane", "caf\xc3\xa9 \"quoted\""}, "/"});
    ASSERT_TRUE(launches.wait_for(2, 5s));
    EXPECT_EQ(launches.got[1].args[1], "caf\xc3\xa9 \"quoted\"");
  }
  // The first has ended: the lock is free again and the old socket file is replaced.
  InstanceGuard next(dir);
  // claim succeeds even though the old socket file is still in the folder.
  EXPECT_EQ(next.claim(), InstanceRole::kFirst);
}

TEST(InstanceGuard, AnInstanceThatNeverAnswersFailsTheHandOver) {
  fake::FakePlatform root;
  const fs::path dir = root.root / "inst";
  InstanceGuard first(dir);
  ASSERT_EQ(first.claim(), InstanceRole::kFirst);  // bound, never listening
  InstanceGuard second(dir);
  ASSERT_EQ(second.claim(), InstanceRole::kSecond);
  // The second argument bounds the wait, so a bound socket with no listener makes hand_over throw
  // instead of hanging.
  EXPECT_THROW(second.hand_over({{"morvane"}, "/"}, 300), std::runtime_error);
}

TEST(InstanceGuard, RefusesAFolderOthersCanReach) {
  fake::FakePlatform root;
  const fs::path open_dir = root.root / "open";
  fs::create_directories(open_dir);
  // Group and others can enter this folder, so claim refuses it.
  fs::permissions(open_dir, fs::perms(0755));
  EXPECT_THROW(InstanceGuard(open_dir).claim(), std::runtime_error);

  const fs::path real = root.root / "real";
  fs::create_directories(real);
  fs::permissions(real, fs::perms(0700));
  // The link's target is a private 0700 folder, yet claim still refuses, so the path itself must
  // not be a symlink.
  fs::create_directory_symlink(real, root.root / "link");
  EXPECT_THROW(InstanceGuard(root.root / "link").claim(), std::runtime_error);
}

TEST(InstanceGuard, IgnoresPeersOfAnotherUser) {
  // Only root can switch to another user in the child.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fake::FakePlatform root;
  const fs::path dir = root.root / "inst";
  InstanceGuard first(dir);
  ASSERT_EQ(first.claim(), InstanceRole::kFirst);
  Launches launches;
  first.listen(launches.sink());
  // Open the way on purpose, so that only the peer check stands between the other user and the instance.
  fs::permissions(root.root, fs::perms(0755));
  fs::permissions(dir, fs::perms(0711));
  fs::permissions(dir / "instance.sock", fs::perms(0777));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exit codes 3 and 4 differ from 0, so a failed user switch or connect fails the check
    // below instead of passing as a refusal.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir / "instance.sock").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
    const char msg[] = R"({"args":["morvane"],"cwd":"/"})";
    // MSG_NOSIGNAL keeps a closed peer from killing the child with SIGPIPE.
    [[maybe_unused]] ssize_t sent = ::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char ack[8];
    // Any byte back counts as an acknowledgement; end of stream or an error means the launch was
    // refused.
    const ssize_t n = ::recv(fd, ack, sizeof ack, 0);
    _exit(n > 0 ? 1 : 0);  // 0: no acknowledgement, the launch was refused
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's launch was acknowledged";
  // The sink must also never have been called for the refused launch.
  EXPECT_FALSE(launches.wait_for(1, 300ms));

  // The same user is still heard.
  fs::permissions(dir, fs::perms(0700));
  InstanceGuard second(dir);
  ASSERT_EQ(second.claim(), InstanceRole::kSecond);
  // The socket is still this user's, so the peer check lets the hand-over through.
  second.hand_over({{"morvane"}, "/"});
  EXPECT_TRUE(launches.wait_for(1, 5s));
}

}  // namespace
}  // namespace morvane
