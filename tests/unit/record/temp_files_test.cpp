#include "record/temp_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "../app/app_fixture.hpp"
#include "record_test_util.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

TEST(TempNames, PrefixPidAndKind) {
  EXPECT_EQ(temp_recording_name(1234, "mkv"), "morvane-rec-1234.mkv");
  EXPECT_EQ(temp_recording_name(7, "gif"), "morvane-rec-7.gif");
  EXPECT_EQ(temp_audio_track_name(1234, AudioTrackKind::kMic), "morvane-rec-1234-mic.pcm");
  EXPECT_EQ(temp_audio_track_name(1234, AudioTrackKind::kSystem), "morvane-rec-1234-system.pcm");
  EXPECT_EQ(kTempRecordingPrefix.size(), 12u);
}

// Sets an entry's own modification time (a symlink's, not its target's).
void set_mtime(const std::filesystem::path& p, Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

struct SweepFixture : ::testing::Test {
  test::ScratchDir scratch;
  std::filesystem::path dir = ensure_private_temp_dir(scratch.path);
  // A whole second, so that file systems with coarse times hold it exactly.
  Clock::time_point now = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()))));

  std::filesystem::path file(const std::string& name, Clock::duration age) {
    const auto p = dir / name;
    test::write_text(p, "x");
    set_mtime(p, now - age);
    return p;
  }
};

TEST_F(SweepFixture, RemovesOnlyPrefixedFilesOlderThanAnHour) {
  struct Case {
    const char* name;
    Clock::duration age;
    bool removed;
  } cases[] = {
      {"morvane-rec-1234.mkv", 2h, true},
      {"morvane-rec-1234-mic.pcm", 3601s, true},
      {"morvane-rec-", 2h, true},  // the prefix alone is a name of 12 bytes
      {"morvane-rec-1234.mp4", 59min, false},
      {"morvane-rec-1234.gif", 3600s, false},  // exactly an hour is not more than an hour
      {"Morvane-rec-1234.mkv", 2h, false},
      {"morvane-rec1234.mkv", 2h, false},
      {"morvane-re", 2h, false},
      {"other.mkv", 2h, false},
      {"morvane-rec-\xff\xfe.mkv", 2h, false},  // not valid Unicode
      {"morvane-rec-future.mkv", -1h, false},
  };
  for (const auto& c : cases) file(c.name, c.age);
  const auto folder = dir / "morvane-rec-folder";
  std::filesystem::create_directory(folder);
  test::write_text(folder / "morvane-rec-inside.mkv", "x");
  set_mtime(folder / "morvane-rec-inside.mkv", now - 2h);
  set_mtime(folder, now - 2h);

  sweep_stale_recordings(dir, now);

  for (const auto& c : cases) EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::exists(folder / "morvane-rec-inside.mkv"));  // never descended into
}

TEST_F(SweepFixture, SymlinksAreJudgedAndRemovedAsThemselves) {
  test::ScratchDir elsewhere;
  const auto target = elsewhere / "morvane-rec-precious.mkv";
  test::write_text(target, "keep");
  set_mtime(target, now - 5h);
  const auto old_link = dir / "morvane-rec-old-link";
  const auto new_link = dir / "morvane-rec-new-link";
  const auto dir_link = dir / "morvane-rec-dir-link";
  std::filesystem::create_symlink(target, old_link);
  std::filesystem::create_symlink(target, new_link);
  std::filesystem::create_directory_symlink(elsewhere.path, dir_link);
  set_mtime(old_link, now - 2h);
  set_mtime(new_link, now - 1min);
  set_mtime(dir_link, now - 2h);

  sweep_stale_recordings(dir, now);

  EXPECT_FALSE(std::filesystem::is_symlink(old_link));
  EXPECT_TRUE(std::filesystem::is_symlink(new_link));  // the target's age does not count
  EXPECT_FALSE(std::filesystem::is_symlink(dir_link));
  EXPECT_EQ(test::read_text(target), "keep");
}

TEST_F(SweepFixture, MissingOrForeignFoldersEndTheSweepQuietly) {
  sweep_stale_recordings(scratch / "missing", now);
  // A symlink in place of the private folder is not followed.
  const auto link = scratch / "morvane-link";
  std::filesystem::create_directory_symlink(dir, link);
  const auto f = file("morvane-rec-9.mkv", 2h);
  sweep_stale_recordings(link, now);
  EXPECT_TRUE(std::filesystem::exists(f));
  if (geteuid() == 0) {  // only root can hand the folder to another user
    ASSERT_EQ(chown(dir.c_str(), 4242, 4242), 0);
    sweep_stale_recordings(dir, now);
    EXPECT_TRUE(std::filesystem::exists(f));
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
  }
  sweep_stale_recordings(dir, now);
  EXPECT_FALSE(std::filesystem::exists(f));
}

TEST_F(SweepFixture, StartUpThreadSweepsThePrivateFolderOfTheSystemTemp) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", scratch.path.c_str(), 1);
  EXPECT_EQ(system_temp_dir(), scratch.path);
  const auto stale = dir / "morvane-rec-1.mkv";
  test::write_text(stale, "x");
  set_mtime(stale, Clock::now() - 2h);
  const auto fresh = file("morvane-rec-2.mkv", 0s);
  const auto shared = scratch / "morvane-rec-3.mkv";  // in the shared folder: not ours to judge
  test::write_text(shared, "x");
  set_mtime(shared, Clock::now() - 2h);
  sweep_stale_recordings();
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(shared));
}

TEST(PrivateTempDir, CreatedNarrowedOrRefused) {
  test::ScratchDir base;
  const auto dir = ensure_private_temp_dir(base.path);
  EXPECT_EQ(dir, base / ("morvane-" + std::to_string(geteuid())));
  struct stat st {};
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ensure_private_temp_dir(base.path);
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Someone else's symlink or file under our name is refused, never used.
  test::ScratchDir planted_base, victim;
  std::filesystem::create_directory_symlink(victim.path, private_temp_dir_path(planted_base.path));
  EXPECT_THROW(ensure_private_temp_dir(planted_base.path), std::runtime_error);
  test::ScratchDir file_base;
  test::write_text(private_temp_dir_path(file_base.path), "");
  try {
    ensure_private_temp_dir(file_base.path);
    FAIL() << "a file was taken for the folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "temporary folder failed: " + private_temp_dir_path(file_base.path).string() + ": Not a directory");
  }
}

TEST(PrivateTempDir, AppFolderLiesInTheDesktopTemp) {
  test::AppFixture fx;
  EXPECT_EQ(recording_temp_dir(fx.app), fx.fake.desktop.temp / ("morvane-" + std::to_string(geteuid())));
  EXPECT_TRUE(std::filesystem::is_directory(recording_temp_dir(fx.app)));
}

TEST(TempFile, CreatesPrivateFilesAndRefusesSymlinks) {
  test::ScratchDir d;
  const auto p = d / "morvane-rec-1-mic.pcm";
  {
    UniqueFd fd = create_temp_file(p);
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(write(fd.get(), "abc", 3), 3);
  }
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  create_temp_file(p);  // truncates
  EXPECT_EQ(std::filesystem::file_size(p), 0u);

  const auto victim = d / "victim";
  test::write_text(victim, "precious");
  const auto link = d / "morvane-rec-1-system.pcm";
  std::filesystem::create_symlink(victim, link);
  EXPECT_THROW(create_temp_file(link), std::runtime_error);
  EXPECT_EQ(test::read_text(victim), "precious");
}

TEST(TempFreeBytes, ReadsTheVolumeOrAnswersNone) {
  test::ScratchDir d;
  const auto free = temp_free_bytes(d.path);
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(temp_free_bytes(d / "no/such/folder"));
}

}  // namespace
}  // namespace morvane
