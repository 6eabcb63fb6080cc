#include "record/temp_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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
  EXPECT_EQ(temp_audio_track_name(1234, AudioTrackKind::kMic), "morvane-rec-1234-mic.aac");
  EXPECT_EQ(temp_audio_track_name(1234, AudioTrackKind::kSystem, "pcm"), "morvane-rec-1234-system.pcm");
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

// A pid no process has: a child that has ended and been reaped.
pid_t ended_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// The start-up step: what an ended run recorded is kept aside under a name the sweep leaves, the user is told
// where, and the sweep then removes only other stale leftovers. A running copy's files and our own stay.
TEST_F(SweepFixture, AtStartUpWhatAnEndedRunRecordedIsKeptAndTheUserToldWhere) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", scratch.path.c_str(), 1);
  EXPECT_EQ(system_temp_dir(), scratch.path);

  const std::string dead = std::to_string(ended_pid());
  const pid_t running = fork();  // a running copy of this program: the same executable
  if (running == 0) {
    pause();
    _exit(0);
  }
  const auto video = dir / ("morvane-rec-" + dead + ".mkv");
  test::write_text(video, "frames so far");
  set_mtime(video, now - 2h);  // older than the sweep's hour: it would have been deleted
  const auto mic = dir / ("morvane-rec-" + dead + "-mic.pcm");
  test::write_text(mic, "pcm");
  const auto empty = dir / ("morvane-rec-" + dead + "-system.pcm");
  test::write_text(empty, "");
  const auto live = file("morvane-rec-" + std::to_string(running) + ".gif", 0s);
  const auto own = file("morvane-rec-" + std::to_string(getpid()) + ".mp4", 0s);
  const auto nameless = file("morvane-rec-.mkv", 2h);  // no pid: the sweep's as before
  const auto shared = scratch / ("morvane-rec-" + dead + ".mkv");  // in the shared folder: not ours to judge
  test::write_text(shared, "x");

  test::AppFixture f;
  recover_and_sweep_recordings(f.app);
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);

  // Kept under the data folder, which no reboot empties.
  const std::filesystem::path kept_dir = kept_recordings_dir(f.app);
  EXPECT_EQ(kept_dir, *f.app.data_dir() / "kept-recordings");
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(kept_dir))
    if (e.path().filename().string().starts_with("morvane-kept-")) kept.push_back(test::read_text(e.path()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"frames so far", "pcm"}));
  EXPECT_FALSE(std::filesystem::exists(video));
  EXPECT_FALSE(std::filesystem::exists(mic));
  EXPECT_FALSE(std::filesystem::exists(empty));  // held nothing
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(own));
  EXPECT_FALSE(std::filesystem::exists(nameless));
  EXPECT_TRUE(std::filesystem::exists(shared));
  ASSERT_EQ(f.fake.desktop.notifications.size(), 1u);
  EXPECT_EQ(f.fake.desktop.notifications[0].first, "Recording kept");
  const std::string& body = f.fake.desktop.notifications[0].second;
  EXPECT_NE(body.find((kept_dir / "morvane-kept-").string()), std::string::npos) << body;
  EXPECT_NE(body.find(".mkv"), std::string::npos) << body;

  // At the next start the copy that was running has ended: its file is kept, and what was kept before is
  // neither kept again nor swept.
  test::AppFixture again;
  recover_and_sweep_recordings(again.app);
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_EQ(again.fake.desktop.notifications.size(), 1u);
  const std::string& later = again.fake.desktop.notifications[0].second;
  EXPECT_NE(later.find(".gif"), std::string::npos) << later;
  EXPECT_EQ(later.find(".mkv"), std::string::npos) << later;
  EXPECT_FALSE(std::filesystem::exists(live));
  std::size_t kept_now = 0;
  for (const auto& e : std::filesystem::directory_iterator(kept_recordings_dir(again.app)))
    kept_now += e.path().filename().string().starts_with("morvane-kept-");
  EXPECT_EQ(kept_now, 1u);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("morvane-kept-")) << e.path();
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
