/*
 * Tests how captures are named and stored: file names from the local second with a numbered suffix
 * for repeats, the placer that walks those names until one is free, save_capture_image for stills
 * and record_capture for recordings already on disk. Both register a capture: a PNG thumbnail
 * under the data folder's thumbs directory when there is an image, a history row, the last
 * capture, and the capture-complete and history-changed events; stills are also written and copied
 * to the clipboard. Each SaveTest runs on CaptureFixture, whose settings calls always point
 * saveLocation at the fixture's captures folder. Failure cases check which of these steps still
 * happen when the folder, the write, the encoder, the insert or a lock fails.
 */
#include "capture/save.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <turbojpeg.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>

#include "base/base64.hpp"
#include "base/jpeg.hpp"
#include "base/png.hpp"
#include "capture/file_names.hpp"
#include "capture_fixture.hpp"
#include "stderr_capture.hpp"

namespace morvane {
namespace {

using test::CaptureFixture;

// Reads a whole file as bytes; a missing file gives an empty vector.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Red is x and green is y (both wrapping past 255), blue is fixed at 90 and alpha is uniform, so
// any row or column shift shows in the pixels.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 90, p[3] = alpha;
    }
  return img;
}

// Matches created_at: local date and time to the second, an optional fraction of 3, 6 or 9 digits,
// and a numeric UTC offset; the first 19 characters are the part before any fraction.
const std::regex kCreatedAt(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)");

TEST(FileName, LocalTimeToTheSecondThenANumberWhenTaken) {
  // TZ is forced to UTC so the local-time name is the same on any machine; the caller's TZ is put
  // back afterwards, or unset if there was none.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Only whole seconds reach the name: the 5 in the second member leaves no trace in it.
  const Instant at{1773480413, 5};  // 2026-03-14 09:26:53 UTC
  // Number 1 adds no suffix; 2 and up add " (n)" before the extension.
  EXPECT_EQ(screenshot_file_name(at, 1, "png"), "Screenshot 2026-03-14 at 09.26.53.png");
  EXPECT_EQ(screenshot_file_name(at, 2, "jpg"), "Screenshot 2026-03-14 at 09.26.53 (2).jpg");
  EXPECT_EQ(screenshot_file_name(at, 10, "png"), "Screenshot 2026-03-14 at 09.26.53 (10).png");
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(FileName, ThePlacerGetsEachNameOfTheSecondUntilOneIsFree) {
  const Instant at{1773480413, 0};
  std::vector<std::string> tried;
  // Builds a predicate that logs each name it is offered and returns true on the free_at-th call,
  // where the placer stops. With free_at 0 the count is already 1 at the first check and never
  // matches, so no name is ever free.
  const auto taken_until = [&](std::size_t free_at) {
    return [&tried, free_at](const std::filesystem::path& target) {
      tried.push_back(target.filename().string());
      return tried.size() == free_at;
    };
  };
  // Names 1 and 2 are refused; the third is accepted and returned joined to the folder.
  const std::filesystem::path placed = place_under_free_name("/captures", recording_file_name, at, "mp4", taken_until(3));
  EXPECT_EQ(placed, std::filesystem::path("/captures") / recording_file_name(at, 3, "mp4"));
  EXPECT_EQ(tried, (std::vector<std::string>{recording_file_name(at, 1, "mp4"), recording_file_name(at, 2, "mp4"),
                                             recording_file_name(at, 3, "mp4")}));

  tried.clear();
  try {
    place_under_free_name("/captures", screenshot_file_name, at, "png", taken_until(0));
    ADD_FAILURE() << "every name taken, yet it placed the file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "every file name for this second is taken");
  }
  // The placer gives up only after more than a thousand names, and never offers the same name
  // twice.
  EXPECT_GT(tried.size(), 1000u);
  EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()).size(), tried.size()) << "a name was tried twice";

  // An exception from the predicate must leave the placer with its message and type intact; the
  // inner catch checks the text and rethrows for EXPECT_THROW.
  const auto failing = [](const std::filesystem::path&) -> bool { throw std::runtime_error("disk full"); };
  EXPECT_THROW(
      {
        try {
          place_under_free_name("/captures", screenshot_file_name, at, "png", failing);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "disk full");
          throw;
        }
      },
      std::runtime_error);
}

struct SaveTest : CaptureFixture {};

TEST_F(SaveTest, APngCaptureIsFiledThumbnailedRegisteredAndAnnounced) {
  const RgbaImage img = gradient(1920, 1080);
  // The fixture's settings hold nothing but saveLocation, so the defaults apply: PNG, and a copy
  // to the clipboard, as the last check shows.
  const CaptureRecord record = save_capture_image(app, img, CaptureKind::kArea);

  const std::filesystem::path path = record.path;
  EXPECT_EQ(path.parent_path(), captures_dir);
  EXPECT_TRUE(std::regex_match(path.filename().string(),
                               std::regex(R"(Screenshot \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.png)")))
      << path;
  EXPECT_TRUE(std::regex_match(record.created_at, kCreatedAt)) << record.created_at;
  EXPECT_EQ(record.width, 1920u);
  EXPECT_EQ(record.kind, CaptureKind::kArea);
  EXPECT_TRUE(decode_png(read_file(record.path)).pixels == img.pixels);

  const std::filesystem::path thumb = data_dir() / "thumbs" / path.filename();
  const auto thumb_bytes = read_file(thumb.string());
  const RgbaImage t = decode_png(thumb_bytes);
  // The thumbnail is 560 wide and keeps the aspect ratio: 1080 × 560 / 1920 = 315.
  EXPECT_EQ(t.width, 560u);
  EXPECT_EQ(t.height, 315u);

  const auto entries = rows();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].capture_type, "area");
  EXPECT_EQ(entries[0].path, record.path);
  EXPECT_EQ(entries[0].thumb_path, thumb.string());
  EXPECT_EQ(entries[0].width, 1920u);
  EXPECT_EQ(entries[0].height, 1080u);
  EXPECT_EQ(entries[0].created_at, record.created_at);

  // The same thumbnail bytes travel in the last capture.
  const Json last = ok("get_last_capture");
  std::vector<std::string> keys;
  for (const auto& item : last.items()) keys.push_back(item.key());
  // The key order is checked exactly, not just the set of keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "width", "height", "createdAt", "kind", "thumbDataUrl"}));
  const std::string url = last["thumbDataUrl"];
  ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  // The bytes after the 22-character data URL prefix must be exactly the thumbnail file's bytes.
  EXPECT_EQ(base64_decode(url.substr(22)), thumb_bytes);

  const auto events = fake.shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "capture-complete");
  EXPECT_EQ(events[0].payload, capture_record_json(record));
  EXPECT_EQ(events[0].payload.dump().find("{\"path\":"), 0u);
  EXPECT_EQ(events[1].event, "history-changed");
  EXPECT_TRUE(events[1].payload.is_null());
  EXPECT_TRUE(has_op("create qao"));

  ASSERT_EQ(fake.clipboard.images.size(), 1u);
  EXPECT_TRUE(fake.clipboard.images[0].pixels == img.pixels);
}

TEST_F(SaveTest, JpegQualityComesFromTheSettingsAndTheClipboardKeepsAlpha) {
  const RgbaImage img = gradient(300, 200, 7);
  struct Case {
    const char* quality;
    std::uint8_t used;
  } cases[] = {{"0.9", 90}, {"0.05", 10}, {"1.7", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    settings(std::string(R"({"defaultFormat": "jpeg", "jpegQuality": )") + c.quality + "}");
    const CaptureRecord record = save_capture_image(app, img, CaptureKind::kArea);
    EXPECT_EQ(std::filesystem::path(record.path).extension(), ".jpg");
    const auto bytes = read_file(record.path);
    // The file must match encode_jpeg byte for byte at the derived quality.
    EXPECT_EQ(bytes, encode_jpeg(img, c.used));
    tjhandle h = tjInitDecompress();
    int w = 0, hh = 0, sub = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(h, bytes.data(), bytes.size(), &w, &hh, &sub, &cs), 0);
    // The JPEG holds YCbCr colour with no alpha, while the clipboard, checked after the loop,
    // still gets alpha 7.
    EXPECT_EQ(cs, TJCS_YCbCr);
    tjDestroy(h);
    // The thumbnail carries the capture's name and PNG bytes.
    const auto thumb = read_file((data_dir() / "thumbs" / std::filesystem::path(record.path).filename()).string());
    // A 300-wide capture is narrower than 560, so its thumbnail keeps its width.
    EXPECT_EQ(decode_png(thumb).width, 300u);
  }
  ASSERT_FALSE(fake.clipboard.images.empty());
  EXPECT_EQ(fake.clipboard.images.back().pixels[3], 7);
  // Any other spelling saves PNG.
  settings(R"({"defaultFormat": "JPEG"})");
  // The format match is case-sensitive: "JPEG" is not "jpeg".
  EXPECT_EQ(std::filesystem::path(save_capture_image(app, img, CaptureKind::kArea).path).extension(), ".png");
}

// A capture handed over as a view of someone else's rows (here a region of a wider image, rows 1200 bytes
// apart) is saved, thumbnailed and copied as its own packed rows, in either format.
TEST_F(SaveTest, AViewIsSavedFromWhereItsRowsLie) {
  const RgbaImage wide = gradient(300, 120);
  // The view starts at row 10, column 40: (10 × 300 + 40) × 4 = 12160 bytes in, with rows 1200
  // bytes apart and 144000 − 12160 = 131840 bytes available from there.
  const std::size_t offset = (std::size_t{10} * 300 + 40) * 4;
  const RgbaView view{wide.pixels.data() + offset, 200, 100, 300 * 4, wide.pixels.size() - offset};
  RgbaImage packed{200, 100, {}};
  // The expected packed image: 200 pixels (800 bytes) from each of rows 10 to 109.
  for (std::uint32_t y = 10; y < 110; ++y) {
    const auto row = wide.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * 300 + 40) * 4);
    packed.pixels.insert(packed.pixels.end(), row, row + 200 * 4);
  }
  for (const char* format : {"png", "jpeg"}) {
    SCOPED_TRACE(format);
    settings(std::string(R"({"defaultFormat": ")") + format + R"(", "jpegQuality": 0.8})");
    // Cleared for each format so the size check sees only this save's copy.
    fake.clipboard.images.clear();
    const CaptureRecord record = save_capture_image(app, view, CaptureKind::kScroll);
    EXPECT_EQ(record.width, 200u);
    EXPECT_EQ(record.height, 100u);
    const auto bytes = read_file(record.path);
    if (std::string(format) == "png") {
      EXPECT_TRUE(decode_png(bytes).pixels == packed.pixels);
    } else {
      // JPEG is compared against encoding the packed copy at quality 80, from jpegQuality 0.8.
      EXPECT_EQ(bytes, encode_jpeg(packed, 80));
    }
    const auto thumb = read_file((data_dir() / "thumbs" / std::filesystem::path(record.path).filename()).string());
    // A 200 × 100 image is below the thumbnail width and is not scaled, so its thumbnail must
    // equal the packed pixels.
    EXPECT_TRUE(decode_png(thumb).pixels == packed.pixels);
    ASSERT_EQ(fake.clipboard.images.size(), 1u);
    EXPECT_EQ(fake.clipboard.images[0].width, 200u);
    EXPECT_TRUE(fake.clipboard.images[0].pixels == packed.pixels);
  }
}

TEST_F(SaveTest, ClipboardIsOptionalAndItsFailureOnlyLogged) {
  const RgbaImage img = gradient(20, 10);
  settings(R"({"autoCopy": false})");
  save_capture_image(app, img, CaptureKind::kArea);
  EXPECT_TRUE(fake.clipboard.images.empty());
  settings(R"({"autoCopy": true})");
  // A refused clipboard write is logged to stderr and the save goes on: both saves still get their
  // rows.
  fake.clipboard.fail = true;
  test::StderrCapture err;
  save_capture_image(app, img, CaptureKind::kArea);
  EXPECT_TRUE(err.contains("clipboard write_image failed: fake clipboard refused the image\n")) << err.text();
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(SaveTest, CapturesInTheSameSecondGetNumberedNamesAndRowsOfTheirOwn) {
  const RgbaImage img = gradient(20, 10);
  std::vector<CaptureRecord> records;
  // Three saves within one second (tried again in the rare case that a second boundary falls between).
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A failed attempt's files would take the names of the next one's second.
    for (const auto& r : records) std::filesystem::remove(r.path);
    records.clear();
    // Three saves in a row; the second and third find the earlier names taken.
    for (int i = 0; i < 3; ++i) records.push_back(save_capture_image(app, img, CaptureKind::kArea));
    // The first 19 characters of created_at are the date and time to the second, so equal prefixes
    // mean all three saves fell in one second and the numbering below holds.
    if (records[0].created_at.substr(0, 19) == records[2].created_at.substr(0, 19)) break;
  }
  // The stem of the first file is the shared base: the name without a number and without ".png".
  const std::string first = std::filesystem::path(records[0].path).stem().string();
  EXPECT_EQ(std::filesystem::path(records[1].path).filename().string(), first + " (2).png");
  EXPECT_EQ(std::filesystem::path(records[2].path).filename().string(), first + " (3).png");
  for (const auto& r : records) {
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "thumbs" / std::filesystem::path(r.path).filename()));
    EXPECT_TRUE(decode_png(read_file(r.path)).pixels == img.pixels);
  }
  std::set<std::string> paths;
  // Each save has a row of its own, found by its path.
  for (const auto& e : rows()) paths.insert(e.path);
  for (const auto& r : records) EXPECT_TRUE(paths.count(r.path)) << r.path;
  // No temporary files are left beside the captures.
  for (const auto& f : capture_files()) EXPECT_NE(f.filename().string()[0], '.') << f;
}

TEST_F(SaveTest, FailuresNameTheStepAndRegisterNothing) {
  const RgbaImage img = gradient(20, 10);
  auto message = [&] {
    try {
      save_capture_image(app, img, CaptureKind::kArea);
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
    return std::string("saved");
  };
  // A folder that cannot be created: the system's text alone.
  std::ofstream(fake.root / "a-file") << "x";
  auto store = app.settings_store();
  // A regular file in the path stops the folder from being created; the message is the system's
  // text alone, with no step named before it.
  store->set("saveLocation", (fake.root / "a-file" / "captures").string());
  EXPECT_EQ(message(), "Not a directory (os error 20)");
  // A folder where no file can be made, even by root.
  store->set("saveLocation", "/sys/kernel");
  // Here the folder exists, so the failure comes when the file is written and the message names
  // that step.
  EXPECT_EQ(message(), "write failed: Permission denied (os error 13)");
  EXPECT_EQ(message().rfind("write failed: ", 0), 0u);
  // After these failures there is no row, no event and no last capture.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(fake.shell.events().empty());
  EXPECT_EQ(error("get_last_capture"), "no capture yet");
  // An image that cannot be encoded.
  settings("{}");
  try {
    // An empty image fails at PNG encoding once the folder is usable again, and leaves nothing in
    // the captures folder.
    save_capture_image(app, RgbaImage{}, CaptureKind::kArea);
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "png encode failed: image has no pixels");
  }
  EXPECT_TRUE(capture_files().empty());
}

TEST_F(SaveTest, RecordingsAreRegisteredWithOrWithoutAPreview) {
  const std::filesystem::path gif = captures_dir / "Recording 2026-03-14 at 09.26.53.gif";
  std::filesystem::create_directories(captures_dir);
  std::ofstream(gif) << "GIF89a";
  // record_capture takes the recording's path, an optional preview, its size, the creation time as
  // a string that is stored exactly as passed, and its kind.
  record_capture(app, gif, gradient(800, 400), 800, 400, "2026-03-14T09:26:53+01:00", CaptureKind::kGif);
  auto entries = rows();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].capture_type, "gif");
  EXPECT_EQ(entries[0].created_at, "2026-03-14T09:26:53+01:00");
  ASSERT_TRUE(entries[0].thumb_path.has_value());
  const RgbaImage thumb = decode_png(read_file(*entries[0].thumb_path));
  // The 800 × 400 preview scales to 560 × 280, and the thumbnail is named after the recording,
  // .gif included.
  EXPECT_EQ(thumb.width, 560u);
  EXPECT_EQ(thumb.height, 280u);
  EXPECT_EQ(std::filesystem::path(*entries[0].thumb_path).filename(), gif.filename());
  EXPECT_NE(ok("get_last_capture")["thumbDataUrl"], "");
  EXPECT_TRUE(fake.clipboard.images.empty());  // recordings are not copied

  // Without a preview the recording still gets its row, and the overlay shows it, not the GIF before.
  fake.shell.clear_events();
  const std::filesystem::path video = captures_dir / "Recording 2026-03-14 at 09.27.10.mp4";
  std::ofstream(video) << "video";
  record_capture(app, video, std::nullopt, 1280, 720, "2026-03-14T09:27:10+01:00", CaptureKind::kVideo);
  entries = rows();
  ASSERT_EQ(entries.size(), 2u);
  // The newer recording comes first in the listing.
  EXPECT_EQ(entries[0].path, video.string());
  EXPECT_FALSE(entries[0].thumb_path.has_value());
  const Json last = ok("get_last_capture");
  EXPECT_EQ(last["path"], video.string());
  EXPECT_EQ(last["kind"], "video");
  EXPECT_EQ(last["thumbDataUrl"], "");
  EXPECT_EQ(fake.shell.event_names(), (std::vector<std::string>{"capture-complete", "history-changed"}));
}

// One policy for stills and recordings: a failed insert is a line and the capture is still announced; a
// poisoned lock fails a still before any event, while a recording logs it and is announced all the same.
TEST_F(SaveTest, StillsAndRecordingsShareOneRegistrationPolicy) {
  std::filesystem::create_directories(captures_dir);
  const std::filesystem::path gif = captures_dir / "Recording.gif";
  std::ofstream(gif) << "GIF89a";
  auto still = [&] { save_capture_image(app, gradient(40, 30), CaptureKind::kArea); };
  auto recording = [&] { record_capture(app, gif, gradient(40, 30), 40, 30, "2026-03-14T09:26:53+01:00", CaptureKind::kGif); };
  // Throws while the lock is held, leaving the guarded value poisoned for every later lock.
  auto poison = [](auto& guarded) {
    try {
      auto lock = guarded.lock();
      throw std::runtime_error("a task failed inside");
    } catch (const std::runtime_error&) {
    }
  };

  {
    SCOPED_TRACE("insert fails");
    {
      auto db = app.state().db->lock();
      // Dropping the table makes each later insert fail while the database stays open.
      ASSERT_EQ(sqlite3_exec(db->handle(), "DROP TABLE captures", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const struct {
      std::function<void()> run;
      std::string line;
      std::string kind;
    } cases[] = {{still, "[db] insert failed: ", "area"}, {recording, "[db] gif insert failed: ", "gif"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind);
      fake.shell.clear_events();
      test::StderrCapture err;
      c.run();
      EXPECT_TRUE(err.contains(c.line)) << err.text();
      EXPECT_EQ(fake.shell.event_names(), (std::vector<std::string>{"capture-complete", "history-changed"}));
      EXPECT_EQ(ok("get_last_capture")["kind"], c.kind);
    }
  }
  {
    SCOPED_TRACE("poisoned lock");
    // Counted first, to show the still's file is written before the poisoned lock stops it.
    const auto still_files = capture_files().size();
    poison(*app.state().db);
    fake.shell.clear_events();
    try {
      still();
      ADD_FAILURE() << "a poisoned lock must fail the still";
    } catch (const std::exception& e) {
      // The still fails with the lock's own text and sends no event.
      EXPECT_STREQ(e.what(), kPoisonedLockText);
    }
    EXPECT_EQ(capture_files().size(), still_files + 1);  // the file itself was written
    EXPECT_TRUE(fake.shell.events().empty());

    test::StderrCapture err;
    recording();
    EXPECT_TRUE(err.contains(std::string("[db] lock failed: ") + kPoisonedLockText)) << err.text();
    EXPECT_EQ(fake.shell.event_names(), (std::vector<std::string>{"capture-complete", "history-changed"}));
  }
  {
    SCOPED_TRACE("poisoned last capture");
    // A fresh database: the one above is poisoned. A recording then skips only the store: its row is written.
    app.state().db.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(data_dir() / (std::string(kDatabaseFileName) + suffix));
    DbResult<Db> reopened = db_open(data_dir());
    ASSERT_TRUE(reopened) << reopened.error();
    app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(reopened.value()));
    // Now only the last-capture store is poisoned.
    poison(app.state().last_capture);
    fake.shell.clear_events();
    test::StderrCapture err;
    recording();
    const auto entries = rows();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, gif.string());
    // A poisoned last capture is skipped without any stderr line, unlike a failed insert or a
    // poisoned database lock.
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(fake.shell.event_names(), (std::vector<std::string>{"capture-complete", "history-changed"}));
  }
}

}  // namespace
}  // namespace morvane
