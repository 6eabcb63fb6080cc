// The file actions on real capture files, with the desktop's file handler recorded by the fake.
#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "history/maintenance.hpp"
#include "base/percent_encode.hpp"
#include "base/png.hpp"
#include "history/db.hpp"
#include "record/gif_writer.hpp"
#include "unit/history/command_call.hpp"
#include "unit/history/maintenance_fixture.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>

namespace morvane::test {
namespace {

// Builds a valid PNG of w by h pixels in which every byte, colour and alpha alike, is 200. It is
// returned as a string so write_bytes can store it; for 64 x 32 that is 8192 pixel bytes before
// encoding.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
  const std::vector<std::uint8_t> bytes = encode_png(image);
  return std::string(bytes.begin(), bytes.end());
}

// Every test starts with a 64 x 32 PNG named a.png in the captures folder. The helpers read what
// the fakes recorded: windows and events from the shell, and file handler calls as strings.
// error_of turns a command reply into its error text, or "<null>" on success, so one EXPECT_EQ
// checks both outcomes.
class FileActions : public ::testing::Test, public ActionsFixture {
 protected:
  FileActions() { write_bytes(captures / "a.png", png_bytes(64, 32)); }
  fake::FakeShell& shell() { return f.fake.shell; }
  std::vector<std::string> opener_calls() { return f.fake.files.calls(); }
  std::string error_of(const std::string& command, Json args) {
    return call_command(f.app, command, std::move(args)).error.value_or("<null>");
  }
};

// All eight path-taking commands run on every outside path; save_capture_as gets the outside path
// as its source and a destination outside too. Each call must fail with the same text the path
// guard gives for that case.
TEST_F(FileActions, EveryCommandRefusesPathsOutsideTheCapturesFolderAndDoesNothing) {
  const char* commands[] = {"pin_capture", "open_annotate", "open_background", "reveal_capture",
                            "open_capture", "copy_capture", "delete_capture", "save_capture_as"};
  for (const OutsidePath& c : outside_paths()) {
    for (const char* command : commands) {
      const std::string path = (root / c.path).string();
      Json args = std::string_view(command) == "save_capture_as"
                      ? Json{{"src", path}, {"dest", (root / "elsewhere" / "copy.png").string()}}
                      : Json{{"path", path}};
      EXPECT_EQ(error_of(command, args), c.error_start) << command << ": " << c.name;
    }
  }
  // The side effects are checked once, after all runs, so any single command that acted before
  // refusing would show up here.
  EXPECT_TRUE(shell().window_labels().empty());
  EXPECT_TRUE(shell().events().empty());
  EXPECT_TRUE(opener_calls().empty());
  EXPECT_TRUE(f.fake.clipboard.images.empty());
  EXPECT_EQ(read_bytes(root / "elsewhere" / "secret.png"), "secret");
  EXPECT_EQ(read_bytes(root / "Pictures" / "Morvane Old" / "old.png"), "old");
  // No copy.png means save_capture_as refused the source before anything was written at the
  // destination.
  EXPECT_FALSE(fs::exists(root / "elsewhere" / "copy.png"));
  // The link inside the captures folder is still a link, so no command replaced or removed it.
  EXPECT_TRUE(fs::is_symlink(captures / "link.png"));
}

// Pin sizes come from the image content, not the file name: rec.gif is sized from its header
// alone, and edited.jpg holds PNG bytes and is sized as a 400 by 800 PNG. A Matroska file, a PNG
// cut to 12 bytes and a folder are refused.
TEST_F(FileActions, PinReadsTheSizeFromTheHeaderAndFallsBackToTheContent) {
  std::string gif = "GIF89a";
  gif += std::string("\x20\x03\x58\x02", 4);  // 800 x 600, then nothing: only the header is read
  write_bytes(captures / "rec.gif", gif);
  write_bytes(captures / "edited.jpg", png_bytes(400, 800));  // the editor saved PNG bytes over a JPEG capture
  write_bytes(captures / "rec.mkv", "\x1A\x45\xDF\xA3 matroska");
  write_bytes(captures / "cut.png", png_bytes(8, 8).substr(0, 12));

  EXPECT_EQ(error_of("pin_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("pin_capture", {{"path", (captures / "rec.gif").string()}}), "<null>");
  EXPECT_EQ(error_of("pin_capture", {{"path", (captures / "edited.jpg").string()}}), "<null>");
  // Pin labels count up from 1 in the order of the successful calls.
  ASSERT_TRUE(shell().window("pin-1") && shell().window("pin-2") && shell().window("pin-3"));
  EXPECT_NE(shell().window("pin-1")->spec.url.find("a.png"), std::string::npos);
  // Only the aspect ratio is compared, so the window may be scaled from the image size: 800 / 600
  // for the GIF, and 400 / 800 = 0.5 for the PNG under a JPEG name.
  EXPECT_DOUBLE_EQ(shell().window("pin-2")->spec.width / shell().window("pin-2")->spec.height, 800.0 / 600.0);
  EXPECT_DOUBLE_EQ(shell().window("pin-3")->spec.width / shell().window("pin-3")->spec.height, 0.5);

  EXPECT_EQ(error_of("pin_capture", {{"path", (captures / "rec.mkv").string()}}),
            "bad image: The image format could not be determined");
  EXPECT_EQ(error_of("pin_capture", {{"path", (captures / "cut.png").string()}}), "bad image: invalid PNG signature");
  EXPECT_EQ(error_of("pin_capture", {{"path", captures.string()}}), "bad image: Is a directory (os error 21)");
  // No fourth pin: the refused pins opened no window and took no label.
  EXPECT_FALSE(shell().window("pin-4"));
}

// Copy decodes the file by its content and puts the full RGBA pixels on the clipboard. A header
// claiming 12000 by 12000 is refused with a too-large error. A failing clipboard returns its own
// text, prefixed "clipboard failed".
TEST_F(FileActions, CopyPutsTheWholeDecodedImageOnTheClipboard) {
  write_bytes(captures / "edited.jpg", png_bytes(20, 10));  // PNG bytes under a JPEG name, as the editor saves
  write_bytes(captures / "bomb.png", png_header_only(12000, 12000));  // 576,000,000 bytes of pixels
  EXPECT_EQ(error_of("copy_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("copy_capture", {{"path", (captures / "edited.jpg").string()}}), "<null>");
  ASSERT_EQ(f.fake.clipboard.images.size(), 2u);
  const RgbaImage& first = f.fake.clipboard.images[0];
  EXPECT_EQ(first.width, 64u);
  EXPECT_EQ(first.height, 32u);
  // 64 * 32 * 4 = 8192 bytes, all 200, exactly what png_bytes encoded, so the whole image came
  // through unchanged.
  EXPECT_EQ(first.pixels, std::vector<std::uint8_t>(64 * 32 * 4, 200));
  EXPECT_EQ(f.fake.clipboard.images[1].width, 20u);

  EXPECT_EQ(error_of("copy_capture", {{"path", (captures / "bomb.png").string()}}),
            "open failed: image is too large to decode");
  EXPECT_EQ(error_of("copy_capture", {{"path", captures.string()}}), "open failed: Is a directory (os error 21)");
  f.fake.clipboard.fail = true;
  EXPECT_EQ(error_of("copy_capture", {{"path", (captures / "a.png").string()}}),
            "clipboard failed: fake clipboard refused the image");
  // Still two images: the oversized file, the folder and the clipboard failure added none.
  EXPECT_EQ(f.fake.clipboard.images.size(), 2u);
}

// Writes a two-frame 6 by 4 GIF, the first frame all palette index 0 and the second all index 1.
// The copy must hold only the first frame, expanded to RGBA.
TEST_F(FileActions, CopyOfAGifRecordingPutsItsFirstFrameOnTheClipboard) {
  std::array<PaletteEntry, kPaletteSize> palette{};
  palette[0] = {10, 120, 230, 255};
  palette[1] = {250, 5, 5, 255};
  {
    // The writer lives in its own scope, so it is gone, after finish, before copy_capture reads
    // the file.
    GifWriter gif(UniqueFd(::open((captures / "Recording.gif").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 6, 4,
                  palette);
    gif.add_frame(std::vector<std::uint8_t>(24, 0), 10);
    gif.add_frame(std::vector<std::uint8_t>(24, 1), 10);
    gif.finish();
  }
  EXPECT_EQ(error_of("copy_capture", {{"path", (captures / "Recording.gif").string()}}), "<null>");
  ASSERT_EQ(f.fake.clipboard.images.size(), 1u);
  const RgbaImage& copied = f.fake.clipboard.images[0];
  EXPECT_EQ(copied.width, 6u);
  EXPECT_EQ(copied.height, 4u);
  std::vector<std::uint8_t> first_frame;
  // 24 = 6 * 4 pixels, each the four bytes of palette[0]: 10, 120, 230, 255.
  for (int i = 0; i < 24; ++i) first_frame.insert(first_frame.end(), {10, 120, 230, 255});
  EXPECT_EQ(copied.pixels, first_frame);
}

// Annotate and background windows get the guarded canonical path, percent-encoded into their URL,
// so "sub/../a.png" must arrive as plain a.png.
TEST_F(FileActions, AnnotateAndBackgroundGetTheCanonicalPath) {
  EXPECT_EQ(error_of("open_annotate", {{"path", (captures / "sub" / ".." / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("open_background", {{"path", (captures / "a.png").string()}}), "<null>");
  const std::string encoded = percent_encode_query((captures / "a.png").string());
  ASSERT_TRUE(shell().window("annotate") && shell().window("background"));
  EXPECT_NE(shell().window("annotate")->spec.url.find(encoded), std::string::npos) << shell().window("annotate")->spec.url;
  EXPECT_NE(shell().window("background")->spec.url.find(encoded), std::string::npos);
  // The annotate window is set to fail its next build and the open one is closed, so the third
  // call must build a window. That build's error comes back prefixed with "annotate window
  // failed".
  shell().fail_build("annotate", "no web view");
  shell().close("annotate");
  EXPECT_EQ(error_of("open_annotate", {{"path", (captures / "a.png").string()}}), "annotate window failed: no web view");
}

// Reveal and open pass the file to the desktop handler as "reveal <path>" or "open <path>". Open
// accepts an image, a video with an upper-case extension and a folder, but refuses a shell script
// and a desktop entry.
TEST_F(FileActions, RevealAndOpenHandTheFileToTheDesktop) {
  write_bytes(captures / "run.sh", "#!/bin/sh\necho hi\n");
  write_bytes(captures / "app.desktop", "[Desktop Entry]\n");
  write_bytes(captures / "clip.MP4", "video");
  EXPECT_EQ(error_of("reveal_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("open_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("open_capture", {{"path", (captures / "clip.MP4").string()}}), "<null>");
  EXPECT_EQ(error_of("open_capture", {{"path", (captures / "sub").string()}}), "<null>");
  for (const char* refused : {"run.sh", "app.desktop"})
    EXPECT_EQ(error_of("open_capture", {{"path", (captures / refused).string()}}),
              "not a capture file: only images and videos are opened") << refused;
  // Exactly four handler calls in this order, so the two refused opens never reached the handler.
  EXPECT_EQ(opener_calls(), (std::vector<std::string>{"reveal " + (captures / "a.png").string(),
                                                      "open " + (captures / "a.png").string(),
                                                      "open " + (captures / "clip.MP4").string(),
                                                      "open " + (captures / "sub").string()}));
  // The handler's failure text comes back unchanged, with no prefix.
  f.fake.files.fail_with("no file manager answered");
  EXPECT_EQ(error_of("reveal_capture", {{"path", (captures / "a.png").string()}}), "no file manager answered");
  EXPECT_EQ(error_of("open_capture", {{"path", (captures / "a.png").string()}}), "no file manager answered");
}

// Save-as replaces the destination with the source bytes as they are, even under a .jpg name, and
// also creates a new file with an upper-case extension.
TEST_F(FileActions, SaveAsReplacesAnExistingFileWholeAndLeavesNothingBehind) {
  const fs::path out = root / "out";
  fs::create_directories(out);
  write_bytes(out / "copy.jpg", "older export");
  ::chmod((out / "copy.jpg").c_str(), 0600);
  EXPECT_EQ(error_of("save_capture_as", {{"src", (captures / "a.png").string()}, {"dest", (out / "copy.jpg").string()}}),
            "<null>");
  EXPECT_EQ(read_bytes(out / "copy.jpg"), read_bytes(captures / "a.png"));  // the bytes as they are
  // The replaced file ends with only owner read and write, the mode the old file had.
  EXPECT_EQ(fs::status(out / "copy.jpg").permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(error_of("save_capture_as", {{"src", (captures / "a.png").string()}, {"dest", (out / "new.PNG").string()}}),
            "<null>");
  EXPECT_EQ(read_bytes(out / "new.PNG"), read_bytes(captures / "a.png"));

  // A failing replace keeps the old destination whole: a folder cannot be renamed over.
  fs::create_directories(out / "taken.png");
  // A folder in the destination's place makes the replace fail, and the folder's content stays.
  write_bytes(out / "taken.png" / "inside", "kept");
  EXPECT_EQ(error_of("save_capture_as", {{"src", (captures / "a.png").string()}, {"dest", (out / "taken.png").string()}}),
            "copy failed: Is a directory (os error 21)");
  EXPECT_EQ(read_bytes(out / "taken.png" / "inside"), "kept");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only these three names: none of the saves left a temporary file beside its destination.
  EXPECT_EQ(names, (std::vector<std::string>{"copy.jpg", "new.PNG", "taken.png"}));

  // Guards in order: the source first, then the destination.
  EXPECT_EQ(error_of("save_capture_as", {{"src", (root / "nothing.png").string()}, {"dest", "relative.png"}}),
            "bad path: No such file or directory (os error 2)");
  // With a valid source, the extension is checked next, before anything is written.
  EXPECT_EQ(error_of("save_capture_as", {{"src", (captures / "a.png").string()}, {"dest", (out / "x.bmp").string()}}),
            "unsupported export extension");
  // A folder as source passes the guards and fails only at the copy step.
  EXPECT_EQ(error_of("save_capture_as", {{"src", (captures / "sub").string()}, {"dest", (out / "dir.png").string()}}),
            "copy failed: Is a directory (os error 21)");
}

// Saving a capture onto itself, directly or through a linked folder that resolves to it, succeeds
// and leaves its bytes unchanged.
TEST_F(FileActions, SaveAsOntoItselfKeepsTheCapture) {
  const std::string before = read_bytes(captures / "a.png");
  fs::create_symlink(captures, root / "Caps");
  for (const fs::path& dest : {captures / "a.png", root / "Caps" / "a.png"}) {
    EXPECT_EQ(error_of("save_capture_as", {{"src", (captures / "a.png").string()}, {"dest", dest.string()}}), "<null>");
    EXPECT_EQ(read_bytes(captures / "a.png"), before) << dest;
  }
}

// Adds a history database and a thumbnails folder to the FileActions setup. add_row records a
// capture with a fixed kind, a 64 by 32 size and a fixed timestamp, and recorded_paths lists every
// recorded path. Each helper holds the database lock only for its own call.
class DeleteCapture : public FileActions {
 protected:
  DeleteCapture() {
    open_history_database(f.app, f.data_dir());
    fs::create_directories(thumbs);
  }
  Guarded<Db>& db() { return *f.app.state().db; }
  void add_row(const fs::path& recorded, const fs::path& thumb) {
    auto lock = db().lock();
    ok_value(db_insert(*lock, "area", recorded.string(), thumb.string(), 64, 32, "2026-01-02T10:11:12+01:00"));
  }
  std::vector<std::string> recorded_paths() {
    auto lock = db().lock();
    return ok_value(db_all_paths(*lock));
  }
};

// saveLocation is a link to the captures folder, so rows are recorded under the link path.
// Deleting by the canonical path must still find the row, removing the file, its thumbnail and the
// row. A row for a file with the same name in another folder stays.
TEST_F(DeleteCapture, ThroughALinkedCapturesFolderTheRowGoesToo) {
  fs::create_symlink(captures, root / "Caps");
  f.write_settings(R"({"saveLocation": ")" + (root / "Caps").string() + R"("})");
  write_bytes(captures / "b.png", "b");
  write_bytes(thumbs / "a.png", "thumb a");
  write_bytes(thumbs / "b.png", "thumb b");
  write_bytes(root / "elsewhere" / "a.png", "same name elsewhere");
  add_row(root / "Caps" / "a.png", thumbs / "a.png");        // saved under the link
  add_row(root / "Caps" / "b.png", thumbs / "b.png");
  add_row(root / "elsewhere" / "a.png", thumbs / "none.png");  // same name, another folder: not this capture

  // The page sends the canonical form it got from a window.
  EXPECT_EQ(error_of("delete_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_FALSE(fs::exists(captures / "a.png"));
  EXPECT_FALSE(fs::exists(thumbs / "a.png"));
  EXPECT_EQ(recorded_paths(), (std::vector<std::string>{(root / "Caps" / "b.png").string(),
                                                        (root / "elsewhere" / "a.png").string()}));
  // The delete sends exactly one history-changed event.
  EXPECT_EQ(shell().event_names(), std::vector<std::string>{"history-changed"});

  // The recorded form, with its thumbnail already gone.
  fs::remove(thumbs / "b.png");
  // Deleting by the recorded link path also works, and a missing thumbnail is not an error.
  EXPECT_EQ(error_of("delete_capture", {{"path", (root / "Caps" / "b.png").string()}}), "<null>");
  EXPECT_EQ(recorded_paths(), std::vector<std::string>{(root / "elsewhere" / "a.png").string()});
  // The other folder's file with the same name is untouched by both deletes.
  EXPECT_EQ(read_bytes(root / "elsewhere" / "a.png"), "same name elsewhere");
}

// Delete removes the capture, its thumbnail, its project file and its row. A folder as the target
// fails before anything changes and sends no event.
TEST_F(DeleteCapture, TheProjectGoesTooAndAFailedStepIsTheReply) {
  const fs::path projects = f.data_dir() / "projects";
  fs::create_directories(projects);
  write_bytes(projects / "a.png.morvane", "{}");
  write_bytes(thumbs / "a.png", "thumb a");
  add_row(captures / "a.png", thumbs / "a.png");
  EXPECT_EQ(error_of("delete_capture", {{"path", (captures / "sub").string()}}), "delete failed: Is a directory (os error 21)");
  // The folder and its content survive the refused delete.
  EXPECT_TRUE(fs::exists(captures / "sub" / "b.png"));
  EXPECT_TRUE(shell().events().empty());

  EXPECT_EQ(error_of("delete_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_FALSE(fs::exists(captures / "a.png"));
  EXPECT_FALSE(fs::exists(thumbs / "a.png"));
  EXPECT_FALSE(fs::exists(projects / "a.png.morvane"));
  EXPECT_TRUE(recorded_paths().empty());

  // A project that cannot go (a folder in its place) is named in the reply; the capture and its row are gone.
  write_bytes(captures / "c.png", "c");
  add_row(captures / "c.png", thumbs / "c.png");
  fs::create_directories(projects / "c.png.morvane" / "inside");
  shell().clear_events();
  const std::string reply = error_of("delete_capture", {{"path", (captures / "c.png").string()}});
  // rfind at position 0 checks a prefix: the reply starts "delete failed: delete project <path>:
  // ", and the system error after it is not compared.
  EXPECT_EQ(reply.rfind("delete failed: delete project " + (projects / "c.png.morvane").string() + ": ", 0), 0u) << reply;
  EXPECT_FALSE(fs::exists(captures / "c.png"));
  EXPECT_TRUE(recorded_paths().empty());
  EXPECT_EQ(shell().event_names(), std::vector<std::string>{"history-changed"});

  write_bytes(captures / "d.png", "d");
  // With the lock poisoned, the reply is the poisoned-lock text, yet the file is already removed
  // because the file goes before the database step.
  poison(db());
  EXPECT_EQ(error_of("delete_capture", {{"path", (captures / "d.png").string()}}), kPoisonedLockText);
  EXPECT_FALSE(fs::exists(captures / "d.png"));  // the file went before the lock
}

// close_all_pins succeeds with no pins open. With a pin and the annotate window open, it closes
// only the pin.
TEST_F(FileActions, CloseAllPinsClosesOnlyPins) {
  EXPECT_EQ(error_of("close_all_pins", Json::object()), "<null>");
  EXPECT_EQ(error_of("pin_capture", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("open_annotate", {{"path", (captures / "a.png").string()}}), "<null>");
  EXPECT_EQ(error_of("close_all_pins", Json::object()), "<null>");
  EXPECT_EQ(shell().window_labels(), std::vector<std::string>{"annotate"});
}

}  // namespace
}  // namespace morvane::test
