// The path guards on real folders, files and links.
#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "app/data_files.hpp"

namespace morvane::test {
namespace {

// Uses the same fixture as the file action tests, with no extra setup.
class PathGuards : public ::testing::Test, public ActionsFixture {};

// ensure_in_captures_dir returns the canonical path, with ".." and a trailing slash resolved, plus
// the final name. The captures folder itself counts as inside. Each outside case fails with its
// listed text, and an empty string fails as a missing file.
TEST_F(PathGuards, InsideMeansTheFolderOrBelowItByWholeComponents) {
  EXPECT_EQ(ensure_in_captures_dir(f.app, (captures / "a.png").string()).path, captures / "a.png");
  EXPECT_EQ(ensure_in_captures_dir(f.app, (captures / "sub" / "b.png").string()).path, captures / "sub" / "b.png");
  EXPECT_EQ(ensure_in_captures_dir(f.app, (captures / "sub" / ".." / "a.png").string()).path, captures / "a.png");
  const GuardedPath folder = ensure_in_captures_dir(f.app, captures.string() + "/");
  EXPECT_EQ(folder.path, captures);
  // name is the last component of the canonical path, here the captures folder itself.
  EXPECT_EQ(folder.name, "Morvane");

  for (const OutsidePath& c : outside_paths())
    EXPECT_EQ(guard_error([&] { ensure_in_captures_dir(f.app, (root / c.path).string()); }), c.error_start) << c.name;
  EXPECT_EQ(guard_error([&] { ensure_in_captures_dir(f.app, ""); }), "bad path: No such file or directory (os error 2)");
}

TEST_F(PathGuards, ALinkedCapturesFolderIsComparedByItsTarget) {
  // saveLocation names a link to the real folder: files reached either way are inside.
  fs::create_symlink(captures, root / "Caps");
  f.write_settings(R"({"saveLocation": ")" + (root / "Caps").string() + R"("})");
  // A path through the link and one through the real folder give the same canonical path.
  EXPECT_EQ(ensure_in_captures_dir(f.app, (root / "Caps" / "a.png").string()).path, captures / "a.png");
  EXPECT_EQ(ensure_in_captures_dir(f.app, (captures / "a.png").string()).path, captures / "a.png");
}

// With saveLocation naming a missing folder, a request for an existing file fails on the captures
// folder. A missing request fails on itself first.
TEST_F(PathGuards, AMissingCapturesFolderRefusesEveryRequest) {
  f.write_settings(R"({"saveLocation": ")" + (root / "gone").string() + R"("})");
  EXPECT_EQ(guard_error([&] { ensure_in_captures_dir(f.app, (captures / "a.png").string()); }),
            "captures dir missing: No such file or directory (os error 2)");
  // The request itself is checked first.
  EXPECT_EQ(guard_error([&] { ensure_in_captures_dir(f.app, (root / "nothing.png").string()); }),
            "bad path: No such file or directory (os error 2)");
}

// The check returns a path, not an open file. If a.png is replaced by a link afterwards,
// open_regular_file refuses it with the system's link error instead of reading the link's target.
TEST_F(PathGuards, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  const GuardedPath checked = ensure_in_captures_dir(f.app, (captures / "a.png").string());
  fs::remove(captures / "a.png");
  fs::create_symlink(root / "elsewhere" / "secret.png", captures / "a.png");
  try {
    open_regular_file(checked);
    ADD_FAILURE() << "opened through a link";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Too many levels of symbolic links (os error 40)");
  }

  // The folder swapped for a link: the walk to it refuses.
  fs::rename(captures / "sub", root / "sub-moved");
  fs::create_symlink(root / "elsewhere", captures / "sub");
  fs::create_symlink(root / "elsewhere" / "secret.png", root / "elsewhere" / "b.png");
  // Only that some error is raised is checked, not its text.
  EXPECT_NE(guard_error([&] { ensure_in_captures_dir(f.app, (captures / "sub" / "b.png").string()); }), "");
}

// open_regular_file throws for a FIFO and for a folder. The FIFO has no writer, so an open that
// waited for one would hang the test. a.png gives a valid descriptor.
TEST_F(PathGuards, OnlyRegularFilesAreOpenedAndAFifoNeverBlocks) {
  ASSERT_EQ(::mkfifo((captures / "pipe.png").c_str(), 0600), 0);
  const GuardedPath fifo = ensure_in_captures_dir(f.app, (captures / "pipe.png").string());
  EXPECT_THROW(open_regular_file(fifo), std::runtime_error);
  const GuardedPath folder = ensure_in_captures_dir(f.app, (captures / "sub").string());
  EXPECT_THROW(open_regular_file(folder), std::runtime_error);
  EXPECT_TRUE(open_regular_file(ensure_in_captures_dir(f.app, (captures / "a.png").string())).valid());
}

// A path inside the captures folder is returned as it is. Any other path is reduced to its file
// name and looked up in the thumbnails folder. A folder, a link or nothing under that name is
// refused.
TEST_F(PathGuards, ThumbnailsAreFoundByTheRequestsFileNameOnly) {
  fs::create_directories(thumbs / "folder.png");
  write_bytes(thumbs / "x.png", "thumb");
  EXPECT_EQ(capture_thumb_path(f.app, (captures / "a.png").string()).path, captures / "a.png");
  EXPECT_EQ(capture_thumb_path(f.app, "/anything/x.png").path, thumbs / "x.png");
  EXPECT_EQ(capture_thumb_path(f.app, (thumbs / "x.png").string()).path, thumbs / "x.png");
  for (const char* refused : {"/anything/y.png", "/anything/folder.png", "/anything/", "..", ""})
    EXPECT_EQ(guard_error([&] { capture_thumb_path(f.app, refused); }), "path outside readable folders") << refused;
  fs::create_symlink(root / "elsewhere" / "secret.png", thumbs / "s.png");
  EXPECT_EQ(guard_error([&] { capture_thumb_path(f.app, "/x/s.png"); }), "path outside readable folders");
}

// path_extension gives the text after the last dot of the final component, as written, and an
// empty string for a trailing dot. It gives nothing with no dot, a name starting with its only
// dot, "..", a trailing slash, an empty path, or a dot only in a parent folder.
TEST_F(PathGuards, ExtensionsOfTheFinalComponent) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/out/shot.png", "png"}, {"/out/shot.PNG", "PNG"}, {"/out/a.b.jpg", "jpg"}, {"/out/shot.", ""},
      {"/out/shot", std::nullopt}, {"/out/.png", std::nullopt}, {"/out/..", std::nullopt},
      {"/out/shot.png/", std::nullopt}, {"", std::nullopt}, {"/out.d/shot", std::nullopt},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension(path), extension) << path;
}

TEST_F(PathGuards, SaveDestinationRulesInTheirOrder) {
  constexpr std::string_view kAllowed[] = {"png", "jpg", "jpeg", "gif", "mkv", "mp4"};
  const fs::path out = root / "out";
  fs::create_directories(out);
  write_bytes(out / "notes.txt", "n");
  fs::create_symlink(out, root / "out-link");
  const std::string o = out.string();
  const struct {
    std::string dest;
    std::string error;
  } cases[] = {
      {"shot.png", "destination must be an absolute path"},
      {"~/shot.png", "destination must be an absolute path"},
      {"C:\\out\\shot.png", "destination must be an absolute path"},
      {o + "/.png", "unsupported export extension"},
      {o + "/shot.", "unsupported export extension"},
      {o + "/shot", "unsupported export extension"},
      {o + "/shot.txt", "unsupported export extension"},
      {o + "/shot.png/", "unsupported export extension"},
      {o + "/shot.p\xffg", "unsupported export extension"},
      {o + "/missing/shot.png", "destination directory missing: No such file or directory (os error 2)"},
      {o + "/missing/shot.txt", "unsupported export extension"},
      {o + "/notes.txt/shot.png", "destination is not inside a directory"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(guard_error([&] { guard_save_destination(c.dest, kAllowed); }), c.error) << c.dest;

  // The extension matches regardless of case, since shot.PNG passes.
  EXPECT_EQ(guard_save_destination(o + "/shot.PNG", kAllowed).path, out / "shot.PNG");
  // The parent is canonicalised; the typed name is kept as it stands.
  EXPECT_EQ(guard_save_destination((root / "out-link" / "X.Jpeg").string(), kAllowed).path, out / "X.Jpeg");
  // A file directly under the root folder is accepted.
  EXPECT_EQ(guard_save_destination("/x.gif", kAllowed).path, fs::path("/x.gif"));
}

// Project files take the capture's whole file name plus ".morvane", so same-named captures in two
// folders share one project path. Invalid bytes in the name are replaced as shown, and a path
// ending in a slash is refused.
TEST_F(PathGuards, ProjectFilesAreNamedAfterTheWholeFileName) {
  const fs::path projects = f.data_dir() / "projects";
  EXPECT_EQ(project_path(f.app, "/a/Screenshot 1.png"), projects / "Screenshot 1.png.morvane");
  EXPECT_EQ(project_path(f.app, "/b/Screenshot 1.png"), projects / "Screenshot 1.png.morvane");
  EXPECT_EQ(project_path(f.app, "/a/bad\xff.png"), projects / "bad\xEF\xBF\xBD.png.morvane");
  EXPECT_EQ(guard_error([&] { project_path(f.app, "/a/"); }), "bad capture path");

  fs::create_directories(projects);
  write_bytes(projects / "a.png.morvane", "{}");
  EXPECT_TRUE(remove_project_file(f.app, (captures / "a.png").string()).ok());
  EXPECT_FALSE(fs::exists(projects / "a.png.morvane"));
  // Removing a project file that does not exist still succeeds, and the capture itself stays in
  // place.
  EXPECT_TRUE(remove_project_file(f.app, (captures / "a.png").string()).ok());  // none left: nothing happens
  EXPECT_TRUE(fs::exists(captures / "a.png"));
}

}  // namespace
}  // namespace morvane::test
