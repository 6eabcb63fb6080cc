/*
 * Tests the file helpers against real temporary directories. The helpers cover creating a file
 * only under a free name, moving one without replacing its target, swapping a file's whole content
 * and setting a file aside under a free ".corrupt" name. Moves are tried within /tmp and, when
 * /dev/shm lies on another device, across file systems. Each test makes a TempDir, acts through a
 * helper, then reads the bytes back with contents and counts directory entries to show that no
 * temporary copy is left. Failures are expected as std::runtime_error whose text is the system
 * message with its number, e.g. "No such file or directory (os error 2)".
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/unique_fd.hpp"

namespace morvane {
namespace {

struct TempDir {
  // mkdtemp rewrites the six X in place, so the name must be a writable buffer; path takes the
  // rewritten name.
  explicit TempDir(const char* base = "/tmp") {
    std::string name = std::string(base) + "/morvane-files-XXXXXX";
    path = mkdtemp(name.data());
  }
  // Removes the whole tree, so files a test leaves behind are cleaned up too.
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode keeps the bytes as they are. The parentheses around the first iterator stop the
  // line being parsed as a function declaration.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(WriteNewFile, CreatesCompleteFilesAndNeverReplacesOne) {
  TempDir dir;
  const std::filesystem::path target = dir.path / "Screenshot.png";
  const std::string first = "first capture", second = "second capture";
  EXPECT_TRUE(write_new_file(target, std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())));
  EXPECT_EQ(contents(target), first);
  // The name is taken, so the call returns false and the first content stays.
  EXPECT_FALSE(write_new_file(target, std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size())));
  EXPECT_EQ(contents(target), first);
  // An empty span still creates a file, which is the second of the two entries counted below.
  EXPECT_TRUE(write_new_file(dir.path / "empty.png", {}));
  // Only the two files: no temporary ones left behind.
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++count;
  EXPECT_EQ(count, 2);
  try {
    // A missing parent folder throws instead of returning false; false is kept for a taken name.
    write_new_file(dir.path / "missing" / "x.png", {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

void put(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

int entries(const std::filesystem::path& dir) {
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

dev_t device_of(const std::filesystem::path& p) {
  struct stat info {};
  // A failed stat gives 0, so two unreadable paths compare as the same file system.
  return ::stat(p.c_str(), &info) == 0 ? info.st_dev : 0;
}

// The recordings' temporary folder is often a tmpfs while the captures folder is not: /dev/shm stands in.
bool other_file_system_available(const TempDir& here) {
  // Different st_dev values mean a rename cannot cross between them, so move_file_new must copy.
  return std::filesystem::is_directory("/dev/shm") && device_of("/dev/shm") != device_of(here.path);
}

TEST(MoveFileNew, MovesWithinAndAcrossFileSystemsWithoutReplacing) {
  TempDir dest;
  const bool across = other_file_system_available(dest);
  // /tmp exercises the rename within one file system, and /dev/shm, when added, exercises the
  // copy.
  std::vector<std::string> sources = {"/tmp"};
  if (across) sources.push_back("/dev/shm");
  for (const std::string& base : sources) {
    TempDir src(base.c_str());
    const auto from = src.path / "morvane-rec-1.gif";
    const std::string body(100000, 'g');
    put(from, body);
    ::chmod(from.c_str(), 0640);
    // The target is named after the base, e.g. "Recording from tmp.gif" or "Recording from
    // shm.gif", so each round has its own target.
    const auto target = dest.path / ("Recording from " + std::filesystem::path(base).filename().string() + ".gif");

    ASSERT_TRUE(move_file_new(from, target)) << base;
    EXPECT_EQ(contents(target), body) << base;
    EXPECT_FALSE(std::filesystem::exists(from)) << base << ": the source is removed";
    // The 0640 set on the source must survive both the rename and the copy; masking with
    // perms::all keeps only the permission bits.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read)
        << base;

    // A taken name moves nothing and changes nothing.
    put(from, "second");
    EXPECT_FALSE(move_file_new(from, target)) << base;
    EXPECT_EQ(contents(target), body) << base;
    EXPECT_EQ(contents(from), "second") << base;
  }
  // Exactly one target per base, e.g. 2 entries when /dev/shm is separate.
  EXPECT_EQ(entries(dest.path), static_cast<int>(sources.size())) << "no temporary copies beside the targets";
  // The skip comes after the checks, so the rename round is still verified.
  if (!across) GTEST_SKIP() << "/dev/shm is on the same file system here; only the rename was exercised";
}

TEST(MoveFileNew, FailuresKeepTheSourceAndLeaveNoPartialTarget) {
  TempDir dest;
  TempDir src(other_file_system_available(dest) ? "/dev/shm" : "/tmp");
  const auto from = src.path / "rec.gif";
  put(from, "frames");
  try {
    move_file_new(from, dest.path / "missing" / "x.gif");
    ADD_FAILURE() << "a missing destination folder must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
  EXPECT_EQ(contents(from), "frames");
  try {
    move_file_new(src.path / "absent.gif", dest.path / "x.gif");
    ADD_FAILURE() << "a missing source must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
  // Neither failed move may leave a target or a partial copy in dest.
  EXPECT_EQ(entries(dest.path), 0);
}

TEST(MoveFileNew, ACopyThatRunsOutOfSpaceLeavesNothingUnderTheTarget) {
  TempDir dest;
  if (!other_file_system_available(dest)) GTEST_SKIP() << "needs /dev/shm on another file system";
  TempDir src("/dev/shm");
  const auto from = src.path / "rec.gif";
  put(from, std::string(200000, 'x'));
  const auto target = dest.path / "Recording.gif";
  // A file-size limit makes the copy's writes fail as a full disk would; in a child, as it binds the process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past this limit fails with "File too large" instead of killing
    // the child. 65536 bytes is below the 200000-byte source, so the copy fails part-way.
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      // Leaving through _exit skips the TempDir destructors, which would otherwise delete the
      // folders the parent still checks.
      move_file_new(from, target);
      ::_exit(1);
    } catch (const std::runtime_error& e) {
      ::_exit(std::string(e.what()) == "File too large (os error 27)" ? 0 : 2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if the child died of a signal instead of exiting.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: another error text";
  EXPECT_EQ(entries(dest.path), 0) << "neither the target nor a temporary copy remains";
  EXPECT_EQ(std::filesystem::file_size(from), 200000u) << "the source is kept";
}

TEST(ReplaceFile, SwapsTheWholeFileKeepsItsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::filesystem::path target = dir.path / "settings.json";
  // The first call creates the file, since none exists yet.
  replace_file(target, std::string_view("{}"));
  EXPECT_EQ(contents(target), "{}");
  // The next replacement must keep this owner-only mode instead of taking a new file's default.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  replace_file(target, std::string_view("{\"a\":1}"));
  EXPECT_EQ(contents(target), "{\"a\":1}");
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Content that fails half-way leaves the old file whole and no temporary file beside it.
  const UniqueFd folder(::open(dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The callback writes into the descriptor it is given; throwing after "par" stands for a write
  // that fails part-way.
  EXPECT_THROW(replace_file_at(folder.get(), "settings.json",
                               [](int fd) {
                                 write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>("par"), 3));
                                 throw std::runtime_error("disk full");
                               }),
               std::runtime_error);
  EXPECT_EQ(contents(target), "{\"a\":1}");
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++count;
  // Only settings.json remains.
  EXPECT_EQ(count, 1);
  try {
    replace_file(dir.path / "missing" / "x.json", std::string_view("{}"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

TEST(SetAsideFile, TakesTheFirstFreeCorruptNameAndNeverReplacesAnEarlierOne) {
  TempDir dir;
  const auto file = dir.path / "settings.json";
  // With no file there, nothing is renamed and nullopt comes back.
  EXPECT_EQ(set_aside_file(file), std::nullopt) << "nothing to keep";

  // Each unreadable file in turn, with the earlier set-asides still there (a gap is filled first).
  const std::vector<std::pair<std::string, std::string>> rounds = {
      {"first", "settings.json.corrupt"},
      {"second", "settings.json.corrupt.2"},
      {"third", "settings.json.corrupt.3"},
  };
  // Numbering starts at 2: the first set-aside takes the bare ".corrupt" name.
  for (const auto& [body, name] : rounds) {
    put(file, body);
    EXPECT_EQ(set_aside_file(file), dir.path / name) << body;
    EXPECT_FALSE(std::filesystem::exists(file)) << body;
  }
  for (const auto& [body, name] : rounds) EXPECT_EQ(contents(dir.path / name), body) << name;

  std::filesystem::remove(dir.path / "settings.json.corrupt.2");
  put(file, "fourth");
  // Removing ".2" left a gap, and it is filled before any ".4"; ".3" keeps its content.
  EXPECT_EQ(set_aside_file(file), dir.path / "settings.json.corrupt.2");
  EXPECT_EQ(contents(dir.path / "settings.json.corrupt.3"), "third");
}

}  // namespace
}  // namespace morvane
