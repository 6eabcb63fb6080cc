// The editor data commands on real files and a real history database, with the fake clipboard and shell.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>

#include "actions_fixture.hpp"
#include "history/maintenance.hpp"
#include "base/base64.hpp"
#include "base/jpeg.hpp"
#include "base/png.hpp"
#include "history/db.hpp"
#include "unit/history/command_call.hpp"
#include "unit/history/maintenance_fixture.hpp"

namespace morvane::test {
namespace {

// Fills every byte with i * 7 % 251, so channels differ from pixel to pixel: byte 0 is 0, byte 1
// is 7, byte 36 wraps to 1. The size is computed in std::size_t so w * h * 4 cannot wrap in 32
// bits.
RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return image;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string png_of(std::uint32_t w, std::uint32_t h) { return as_text(encode_png(gradient(w, h))); }
// Base64 of a string's raw bytes, for building dataB64 arguments and expected data URLs.
std::string b64(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// Decodes PNG bytes held in a std::string, as read back by read_bytes.
RgbaImage decode_text(const std::string& png) {
  return decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
}

// Sorted, because directory_iterator gives no order; the tests compare whole listings to show no
// stray or temporary file was left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The thumbs and out folders are made up front so the commands find them; thumbs sits in the app's
// data folder, out outside the captures folder.
class EditorData : public ::testing::Test, public ActionsFixture {
 protected:
  EditorData() {
    fs::create_directories(thumbs);
    fs::create_directories(out);
  }
  CallResult call(const std::string& command, Json args) { return call_command(f.app, command, std::move(args)); }
  // "<null>" stands for success, so a passing call and a failing one can both be checked with one
  // string comparison.
  std::string error_of(const std::string& command, Json args) {
    return call(command, std::move(args)).error.value_or("<null>");
  }
  fake::FakeShell& shell() { return f.fake.shell; }
  std::vector<RgbaImage>& clipboard() { return f.fake.clipboard.images; }

  fs::path out = root / "out";
};

TEST_F(EditorData, ReadImageDataUrlHandsOverTheFileBytesAsPng) {
  const std::string jpeg = as_text(encode_jpeg(gradient(30, 20), 90));
  write_bytes(captures / "shot.jpg", jpeg);
  write_bytes(thumbs / "x.png", "thumbnail bytes");
  ::mkfifo((captures / "pipe.png").c_str(), 0600);

  // The JPEG bytes come back unchanged under an image/png label: the expected URL is the Base64 of
  // the file itself, not a re-encoding.
  const CallResult read = call("read_image_data_url", {{"path", (captures / "shot.jpg").string()}});
  ASSERT_TRUE(read.json) << read.error.value_or("");
  EXPECT_EQ(read.json->get<std::string>(), "data:image/png;base64," + b64(jpeg));
  // A thumbnail is found by its file name alone, whatever folder the request names.
  for (const fs::path& request : {thumbs / "x.png", root / "elsewhere" / "x.png"}) {
    const CallResult thumb = call("read_image_data_url", {{"path", request.string()}});
    ASSERT_TRUE(thumb.json) << request;
    EXPECT_EQ(thumb.json->get<std::string>(), "data:image/png;base64," + b64("thumbnail bytes"));
  }

  // Every outside path, the missing file included, gives this one text here, unlike the captures
  // guard's own messages listed with them.
  for (const OutsidePath& c : outside_paths())
    EXPECT_EQ(error_of("read_image_data_url", {{"path", (root / c.path).string()}}), "path outside readable folders")
        << c.name;
  // Only regular files are read, and a FIFO is not waited on.
  EXPECT_EQ(error_of("read_image_data_url", {{"path", (captures / "pipe.png").string()}}),
            "read failed: not a regular file");
  // The captures folder itself passes the path check and fails only at the read, with the OS error
  // text.
  EXPECT_EQ(error_of("read_image_data_url", {{"path", captures.string()}}), "read failed: Is a directory (os error 21)");
}

TEST_F(EditorData, ReadImageDataUrlRefusesVideosAndHugeFiles) {
  write_bytes(captures / "rec.mp4", "video bytes");
  write_bytes(captures / "REC.MKV", "video bytes");
  // A recording's thumbnail has the recording's name and PNG bytes: it is read.
  write_bytes(thumbs / "rec.mp4", "thumbnail bytes");
  // Videos are refused by extension whatever its case, before any read.
  for (const char* name : {"rec.mp4", "REC.MKV"})
    EXPECT_EQ(error_of("read_image_data_url", {{"path", (captures / name).string()}}), "read failed: not an image file")
        << name;
  // The same name under thumbs is read, so the video refusal does not cover the thumbnails folder.
  const CallResult thumb = call("read_image_data_url", {{"path", (thumbs / "rec.mp4").string()}});
  ASSERT_TRUE(thumb.json) << thumb.error.value_or("");
  EXPECT_EQ(thumb.json->get<std::string>(), "data:image/png;base64," + b64("thumbnail bytes"));

  // A sparse file: one byte past the cap costs no disk space.
  const fs::path huge = captures / "huge.png";
  write_bytes(huge, "");
  // 256 << 20 is 268435456, the cap; one byte more, 268435457, must be refused by size alone, and
  // being sparse the file takes no disk space.
  fs::resize_file(huge, (256ull << 20) + 1);
  EXPECT_EQ(error_of("read_image_data_url", {{"path", huge.string()}}),
            "read failed: file too large (268435457 bytes, at most 268435456)");
}

TEST_F(EditorData, CopyImageDecodesByContentUnderThePixelLimit) {
  const std::string jpeg = as_text(encode_jpeg(gradient(30, 20), 90));
  // The PNG's pixels are checked exactly; the JPEG only by size, as its pixels are lossy.
  EXPECT_EQ(error_of("copy_image_b64", {{"dataB64", b64(png_of(40, 10))}}), "<null>");
  EXPECT_EQ(error_of("copy_image_b64", {{"dataB64", b64(jpeg)}}), "<null>");
  ASSERT_EQ(clipboard().size(), 2u);
  EXPECT_EQ(clipboard()[0].pixels, gradient(40, 10).pixels);
  EXPECT_EQ(clipboard()[1].width, 30u);
  EXPECT_EQ(clipboard()[1].height, 20u);

  // 12000 x 12000 RGBA is 576,000,000 bytes; the empty body means only a header check can give
  // this text.
  EXPECT_EQ(error_of("copy_image_b64", {{"dataB64", b64(png_header_only(12000, 12000))}}),
            "decode failed: image is too large to decode");
  EXPECT_EQ(error_of("copy_image_b64", {{"dataB64", b64("plain text")}}),
            "decode failed: The image format could not be determined");
  // The symbol at offset 11 is the first invalid one, so the error names its position.
  EXPECT_EQ(error_of("copy_image_b64", {{"dataB64", "iVBORw0KGgo!"}}), "bad base64: invalid symbol at offset 11");
  // After a refused copy the clipboard still holds exactly the two earlier images.
  f.fake.clipboard.fail = true;
  EXPECT_EQ(error_of("copy_image_b64", {{"dataB64", b64(png_of(4, 4))}}),
            "clipboard failed: fake clipboard refused the image");
  EXPECT_EQ(clipboard().size(), 2u);
}

TEST_F(EditorData, SaveBinaryFileWritesTheBytesWholeOrNotAtAll) {
  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "Framed.png").string()}, {"dataB64", b64("any bytes")}}),
            "<null>");
  // Any bytes are written as given, with only the extension checked.
  EXPECT_EQ(read_bytes(out / "Framed.png"), "any bytes");  // not inspected: the page picked the encoding

  write_bytes(out / "old.jpg", "older export");
  ::chmod((out / "old.jpg").c_str(), 0600);
  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "old.jpg").string()}, {"dataB64", b64("new")}}), "<null>");
  EXPECT_EQ(read_bytes(out / "old.jpg"), "new");
  // Replacing an existing file keeps its 0600 mode rather than taking a default one.
  EXPECT_EQ(fs::status(out / "old.jpg").permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "Framed.bmp").string()}, {"dataB64", b64("x")}}),
            "unsupported export extension");
  // Five symbols cannot be Base64, and the old file must stay as it was.
  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "old.jpg").string()}, {"dataB64", "bmV3="}}),
            "bad base64: invalid length 5: not a multiple of 4");
  // A malformed final symbol is reported with its offset instead of being decoded loosely.
  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "bad.png").string()}, {"dataB64", "Zh=="}}),
            "bad base64: invalid last symbol at offset 1");
  // Empty data is refused at the write, and the file written before stays "new".
  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "old.jpg").string()}, {"dataB64", ""}}),
            "write failed: no image data");
  EXPECT_EQ(read_bytes(out / "old.jpg"), "new");
  // A replace that fails leaves what was there: a folder cannot be renamed over.
  fs::create_directories(out / "taken.png");
  // The replacement cannot be renamed over a folder; the listing shows that no temporary file is
  // left beside it.
  EXPECT_EQ(error_of("save_binary_file", {{"dest", (out / "taken.png").string()}, {"dataB64", b64("x")}}),
            "write failed: Is a directory (os error 21)");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"Framed.png", "old.jpg", "taken.png"}));
}

TEST_F(EditorData, ProjectsRoundTripExactlyAndTellMissingFromUnreadable) {
  const std::string capture = (captures / "a.png").string();
  ASSERT_FALSE(fs::exists(f.data_dir() / "projects"));
  // With no projects folder at all, reading a project answers JSON null, not an error.
  EXPECT_EQ(call("read_project", {{"capturePath", capture}}).json, Json(nullptr));

  // UTF-8, an escape, a newline and a trailing CRLF, to show the round trip is byte for byte.
  const std::string project = "{\"version\":1,\n \"text\": \"Größe \\u00e9 ✓\"}\r\n";
  EXPECT_EQ(error_of("save_project", {{"capturePath", capture}, {"dataB64", b64(project)}}), "<null>");
  // Stored as the capture's file name plus ".morvane" in the data folder's projects folder.
  EXPECT_EQ(read_bytes(f.data_dir() / "projects" / "a.png.morvane"), project);
  // The project belongs to the file name, not to the folder the request names.
  const CallResult back = call("read_project", {{"capturePath", (root / "elsewhere" / "a.png").string()}});
  ASSERT_TRUE(back.json) << back.error.value_or("");
  EXPECT_EQ(back.json->get<std::string>(), project);

  EXPECT_EQ(error_of("save_project", {{"capturePath", capture}, {"dataB64", "e30"}}),
            "bad base64: invalid length 3: not a multiple of 4");
  // A refused save leaves the stored project as it was.
  EXPECT_EQ(read_bytes(f.data_dir() / "projects" / "a.png.morvane"), project);

  write_bytes(f.data_dir() / "projects" / "latin1.png.morvane", "caf\xE9");
  // A file that exists but is not UTF-8 is an error, told apart from a missing project (null); the
  // "/x" folder does not matter.
  EXPECT_EQ(error_of("read_project", {{"capturePath", "/x/latin1.png"}}),
            "read failed: the project file is not valid UTF-8");
  // Anything but a regular file is no project, and a FIFO is not waited on.
  ::mkfifo((f.data_dir() / "projects" / "pipe.png.morvane").c_str(), 0600);
  fs::create_directories(f.data_dir() / "projects" / "dir.png.morvane");
  EXPECT_EQ(call("read_project", {{"capturePath", "/x/pipe.png"}}).json, Json(nullptr));
  EXPECT_EQ(call("read_project", {{"capturePath", "/x/dir.png"}}).json, Json(nullptr));
  // The unreadable entries are reported as missing but are left in place.
  EXPECT_EQ(names_in(f.data_dir() / "projects"),
            (std::vector<std::string>{"a.png.morvane", "dir.png.morvane", "latin1.png.morvane", "pipe.png.morvane"}));
}

TEST_F(EditorData, SaveProjectReportsAFolderItCannotMake) {
  // A plain file where the projects folder should go makes its creation fail with ENOTDIR.
  write_bytes(f.data_dir() / "projects", "a file where the folder goes");
  const std::string error =
      error_of("save_project", {{"capturePath", (captures / "a.png").string()}, {"dataB64", b64("{}")}});
  EXPECT_TRUE(error.starts_with("mkdir failed: ")) << error;
  EXPECT_NE(error.find("Not a directory (os error 20)"), std::string::npos) << error;
}

class OverwriteCapture : public EditorData {
 protected:
  // autoCopy off, so any clipboard image seen afterwards comes from overwrite_capture itself.
  OverwriteCapture() {
    f.write_settings(R"({"autoCopy": false})");
    open_history_database(f.app, f.data_dir());
  }
  Guarded<Db>& db() { return *f.app.state().db; }
  // Each row starts with a thumbnail path that no test creates, so a refreshed thumb_path shows
  // the command rewrote it.
  void add_row(const fs::path& recorded, std::uint32_t w, std::uint32_t h) {
    auto lock = db().lock();
    ok_value(db_insert(*lock, "area", recorded.string(), (thumbs / "old thumb.png").string(), w, h,
                       "2026-01-02T10:11:12+01:00"));
  }
  // Scans the full history list for the recorded path; a missing row fails the test and returns an
  // empty entry.
  HistoryEntry row(const fs::path& recorded) {
    auto lock = db().lock();
    for (HistoryEntry& e : ok_value(db_list(*lock, std::nullopt, std::nullopt, std::nullopt)))
      if (e.path == recorded.string()) return e;
    ADD_FAILURE() << "no row for " << recorded;
    return {};
  }
  std::string overwrite(const fs::path& path, const std::string& bytes) {
    return error_of("overwrite_capture", {{"path", path.string()}, {"dataB64", b64(bytes)}});
  }
};

TEST_F(OverwriteCapture, ReplacesTheFileAndRefreshesThumbnailRowAndClipboard) {
  const std::string original = as_text(encode_jpeg(gradient(300, 200), 90));
  write_bytes(captures / "shot.jpg", original);
  write_bytes(captures / "small.png", png_of(10, 10));
  add_row(captures / "shot.jpg", 300, 200);
  add_row(captures / "small.png", 10, 10);

  const std::string edited = png_of(1200, 500);
  EXPECT_EQ(overwrite(captures / "shot.jpg", edited), "<null>");
  EXPECT_EQ(read_bytes(captures / "shot.jpg"), edited);  // PNG bytes under the .jpg name, as sent
  const RgbaImage thumb = decode_text(read_bytes(thumbs / "shot.jpg"));
  // The 1200 x 500 edit is scaled to width 560, and 500 * 560 / 1200 = 233.3 gives height 233.
  EXPECT_EQ(thumb.width, 560u);
  EXPECT_EQ(thumb.height, 233u);
  const HistoryEntry shot = row(captures / "shot.jpg");
  EXPECT_EQ(shot.width, 1200u);
  EXPECT_EQ(shot.height, 500u);
  // The thumbnail is named after the capture's file name and replaces the row's old thumbnail
  // path.
  EXPECT_EQ(shot.thumb_path, (thumbs / "shot.jpg").string());
  EXPECT_EQ(row(captures / "small.png").width, 10u);  // no other row
  ASSERT_EQ(clipboard().size(), 1u);  // even with autoCopy off
  EXPECT_EQ(clipboard()[0].pixels, gradient(1200, 500).pixels);
  EXPECT_EQ(shell().event_names(), std::vector<std::string>{"history-changed"});

  EXPECT_EQ(overwrite(captures / "small.png", png_of(400, 300)), "<null>");
  // A 400 x 300 edit is kept at its own size and pixels, so it is not scaled.
  const RgbaImage same = decode_text(read_bytes(thumbs / "small.png"));
  EXPECT_EQ(same.width, 400u);
  EXPECT_EQ(same.height, 300u);
  EXPECT_EQ(same.pixels, gradient(400, 300).pixels);
  EXPECT_EQ(row(captures / "small.png").height, 300u);
  // No temporary file is left in the captures folder after two replacements.
  EXPECT_EQ(names_in(captures), (std::vector<std::string>{"a.png", "link.png", "linkdir", "shot.jpg", "small.png", "sub"}));
}

TEST_F(OverwriteCapture, DataThatIsNoImageNeverTouchesTheCapture) {
  const std::string original = png_of(20, 20);
  write_bytes(captures / "shot.png", original);
  add_row(captures / "shot.png", 20, 20);
  struct Case {
    const char* name;
    std::string b64;
    std::string error;
  } cases[] = {
      {"decompression bomb", b64(png_header_only(12000, 12000)), "decode failed: image is too large to decode"},
      {"not an image", b64("just text"), "decode failed: The image format could not be determined"},
      {"bad base64", "!!!!", "bad base64: invalid symbol at offset 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of("overwrite_capture", {{"path", (captures / "shot.png").string()}, {"dataB64", c.b64}}), c.error)
        << c.name;
  // Through the captures guard each outside path gets that guard's own text, the missing file's
  // "bad path" included.
  for (const OutsidePath& c : outside_paths())
    EXPECT_EQ(overwrite(root / c.path, png_of(8, 8)), c.error_start) << c.name;
  // No failure changed the capture, the linked target, the row, the thumbnails, the clipboard or
  // the events.
  EXPECT_EQ(read_bytes(captures / "shot.png"), original);
  EXPECT_EQ(read_bytes(root / "elsewhere" / "secret.png"), "secret");
  EXPECT_EQ(row(captures / "shot.png").width, 20u);
  EXPECT_FALSE(fs::exists(thumbs / "shot.png"));
  EXPECT_TRUE(clipboard().empty());
  EXPECT_TRUE(shell().events().empty());
  EXPECT_EQ(names_in(captures), (std::vector<std::string>{"a.png", "link.png", "linkdir", "shot.png", "sub"}));
}

// Files may grow to `bytes` while it lives; a write beyond fails with EFBIG instead of a signal.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered and the hard one kept, so the destructor can raise it again.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The old limit comes back before SIGXFSZ handling is restored, so no later write meets the low
  // limit with the signal live.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(OverwriteCapture, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  const std::string old_bytes = png_of(4, 4);
  const std::string edited = png_of(800, 800);
  // The new image must be larger than the 8192-byte limit, so the write fails partway.
  ASSERT_GT(edited.size(), 8192u);
  write_bytes(captures / "shot.png", old_bytes);
  write_bytes(out / "export.png", old_bytes);
  fs::create_directories(f.data_dir() / "projects");
  write_bytes(f.data_dir() / "projects" / "shot.png.morvane", old_bytes);
  struct Case {
    const char* command;
    Json args;
    fs::path file;
  } cases[] = {
      {"overwrite_capture", {{"path", (captures / "shot.png").string()}, {"dataB64", b64(edited)}}, captures / "shot.png"},
      {"save_binary_file", {{"dest", (out / "export.png").string()}, {"dataB64", b64(edited)}}, out / "export.png"},
      {"save_project", {{"capturePath", (captures / "shot.png").string()}, {"dataB64", b64(edited)}},
       f.data_dir() / "projects" / "shot.png.morvane"},
  };
  for (const Case& c : cases) {
    std::string error;
    {
      // Scoped so the limit is lifted before the file is read back and checked.
      const FileSizeLimit limit(8192);
      error = error_of(c.command, c.args);
    }
    EXPECT_EQ(error, "write failed: File too large (os error 27)") << c.command;
    EXPECT_EQ(read_bytes(c.file), old_bytes) << c.command;
    // A failed write must remove its hidden temporary file as well as keep the old bytes.
    for (const std::string& name : names_in(c.file.parent_path()))
      EXPECT_FALSE(name.starts_with(".")) << c.command << " left " << name;
  }
  // No failed write sent a history event.
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(OverwriteCapture, ThroughALinkedCapturesFolderTheRecordedRowIsUpdated) {
  // The captures folder is reached through a link named Caps, which is the save location, so rows
  // are recorded under the linked path.
  fs::create_symlink(captures, root / "Caps");
  f.write_settings(R"({"autoCopy": false, "saveLocation": ")" + (root / "Caps").string() + R"("})");
  write_bytes(captures / "shot.png", png_of(20, 20));
  write_bytes(root / "elsewhere" / "shot.png", "same name elsewhere");
  add_row(root / "Caps" / "shot.png", 20, 20);    // saved under the link
  add_row(root / "elsewhere" / "shot.png", 20, 20);  // same name, another folder: not this capture

  // The editor sends the canonical form it was opened with.
  EXPECT_EQ(overwrite(captures / "shot.png", png_of(700, 100)), "<null>");
  // The canonical path sent still finds the row recorded under the link, and only that row.
  EXPECT_EQ(row(root / "Caps" / "shot.png").width, 700u);
  EXPECT_EQ(row(root / "Caps" / "shot.png").thumb_path, (thumbs / "shot.png").string());
  // The same file name in another folder keeps its row and its bytes.
  EXPECT_EQ(row(root / "elsewhere" / "shot.png").width, 20u);
  EXPECT_EQ(read_bytes(root / "elsewhere" / "shot.png"), "same name elsewhere");
}

TEST_F(OverwriteCapture, ARefusedCopyIsTheReplyOnceTheEditIsInPlace) {
  write_bytes(captures / "shot.png", png_of(20, 20));
  add_row(captures / "shot.png", 20, 20);
  {
    // The flag is set under the fake clipboard's own mutex.
    std::lock_guard<std::mutex> l(f.fake.clipboard.mutex);
    f.fake.clipboard.fail = true;
  }
  const std::string edited = png_of(30, 10);
  // The copy is the last step: its refusal is the reply, yet file, thumbnail, row and event are
  // already done.
  EXPECT_EQ(overwrite(captures / "shot.png", edited), "clipboard failed: fake clipboard refused the image");
  EXPECT_EQ(read_bytes(captures / "shot.png"), edited);
  EXPECT_EQ(decode_text(read_bytes(thumbs / "shot.png")).width, 30u);
  EXPECT_EQ(row(captures / "shot.png").width, 30u);
  EXPECT_EQ(shell().event_names(), std::vector<std::string>{"history-changed"});
}

TEST_F(OverwriteCapture, APoisonedLockFailsAfterTheFileIsWrittenAndSendsNoEvent) {
  write_bytes(captures / "shot.png", png_of(20, 20));
  // With the database lock poisoned, the file, the thumbnail and the clipboard copy still go
  // through, but no history event is sent.
  poison(db());
  const std::string edited = png_of(30, 30);
  EXPECT_EQ(overwrite(captures / "shot.png", edited), kPoisonedLockText);
  EXPECT_EQ(read_bytes(captures / "shot.png"), edited);
  EXPECT_TRUE(fs::exists(thumbs / "shot.png"));
  EXPECT_EQ(clipboard().size(), 1u);
  EXPECT_TRUE(shell().events().empty());
}

}  // namespace
}  // namespace morvane::test
