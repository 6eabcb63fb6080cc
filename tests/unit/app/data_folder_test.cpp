// The application data folder on real folders: created private, an existing one of ours tightened, a link
// left alone.
#include "app/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app_fixture.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Gives the permission bits of the path itself, including setuid, setgid and sticky, because lstat
// does not follow a link. It returns 0 when the path cannot be read.
unsigned mode_of(const fs::path& p) {
  struct stat info {};
  if (::lstat(p.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sets up an open folder, a private folder and a symlink to an open folder. Each case then runs
// prepare_data_folder and checks the mode of the folder named in "checked".
TEST(DataFolder, IsCreatedOrTightenedToThisUserAlone) {
  test::AppFixture f;
  const fs::path root = f.fake.root;
  fs::create_directories(root / "open");
  ::chmod((root / "open").c_str(), 0755);
  fs::create_directories(root / "shared-target");
  ::chmod((root / "shared-target").c_str(), 0755);
  fs::create_directory_symlink(root / "shared-target", root / "link");
  fs::create_directories(root / "private");
  ::chmod((root / "private").c_str(), 0700);

  struct Case {
    fs::path folder;
    fs::path checked;
    unsigned mode;
  };
  // A missing folder is created together with its missing parents, and the first two cases show
  // that both the folder and the new parent end up with mode 0700.
  const Case cases[] = {
      {root / "new" / "parent" / "app", root / "new" / "parent" / "app", 0700},
      {root / "new" / "parent" / "app", root / "new", 0700},
      {root / "open", root / "open", 0700},
      {root / "private", root / "private", 0700},
      {root / "link", root / "shared-target", 0755},  // someone else's choice of target
  };
  for (const Case& c : cases) {
    const Result<> prepared = prepare_data_folder(c.folder);
    EXPECT_TRUE(prepared.ok()) << c.folder << ": " << (prepared.ok() ? "" : prepared.failure().text());
    EXPECT_EQ(mode_of(c.checked), c.mode) << c.checked;
  }
  EXPECT_TRUE(fs::is_symlink(root / "link"));

  // A plain file where the folder should be is refused with a Failure that names the step and the
  // system error text.
  std::ofstream(root / "file") << "x";
  const Result<> refused = prepare_data_folder(root / "file");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure(), (Failure{"create folder " + (root / "file").string(), "Not a directory (os error 20)"}));
}

}  // namespace
}  // namespace morvane
