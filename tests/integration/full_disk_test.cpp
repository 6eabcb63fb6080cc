// A full disk: the data folder, the captures folder and the temporary folder on a small tmpfs that the
// test fills. A still capture, the editor's Done, a settings save, a history insert, a GIF and a video
// each fail with an error the user is shown, every earlier file and row is intact, and nothing is left
// half-written under a final name. Mounting needs root (CI runs as root); elsewhere the test is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/router.hpp"
#include "app/settings.hpp"
#include "base/base64.hpp"
#include "base/png.hpp"
#include "capture/save.hpp"
#include "control/command_table.hpp"
#include "control/plugins.hpp"
#include "history/db.hpp"
#include "record/gif.hpp"
#include "record/temp_files.hpp"
#include "record/video_session.hpp"
#include "unit/app/app_fixture.hpp"
#include "unit/record/record_test_util.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// A tmpfs of its own, unmounted (and its folder removed) at the end.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t megabytes) {
    char tmpl[] = "/tmp/morvane-full-disk-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
    if (geteuid() != 0) {
      refusal = "not root";
    } else if (mount("tmpfs", tmpl, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      refusal = std::string("mount refused: ") + std::strerror(errno);
    } else {
      mounted = true;
    }
  }
  ~SmallDisk() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(dir, ec);
  }

  // Writes a filler until at most `leave` bytes are free (0: until the disk refuses even one byte).
  void fill(std::size_t leave = 0) {
    const int fd = ::open((dir / ("filler-" + std::to_string(++fillers_))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(64 * 1024, 'x');
    for (;;) {
      std::size_t want = block.size();
      if (leave > 0) {
        const auto free = temp_free_bytes(dir).value_or(0);
        if (free <= leave) break;
        want = std::min(want, static_cast<std::size_t>(free - leave));
      }
      const ssize_t n = ::write(fd, block.data(), want);
      if (n <= 0) {
        ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
        break;
      }
    }
    ::close(fd);
  }
  void empty() {
    for (int i = 1; i <= fillers_; ++i) std::filesystem::remove(dir / ("filler-" + std::to_string(i)));
    fillers_ = 0;
  }

  std::filesystem::path dir;
  bool mounted = false;
  std::string refusal;

 private:
  int fillers_ = 0;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Every file under a folder with its size, for a before-and-after comparison.
std::map<std::string, std::uintmax_t> listing(const std::filesystem::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), dir).string()] = e.file_size();
  return out;
}
std::string describe(const std::map<std::string, std::uintmax_t>& files) {
  std::string out;
  for (const auto& [name, size] : files) out += "  " + name + " " + std::to_string(size) + "\n";
  return out;
}

// A noisy image: it does not compress, so its PNG is about as large as its pixels.
RgbaImage noise_image(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint32_t state = 7;
  for (auto& b : image.pixels) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}
RgbaView view_of(const RgbaImage& image) {
  return RgbaView(image.pixels.data(), image.width, image.height, std::size_t{image.width} * 4, image.pixels.size());
}

struct FullDiskTest : ::testing::Test {
  explicit FullDiskTest(std::size_t megabytes = 48) : disk(megabytes) {
    f.fake.desktop.data = disk.dir / "data";
    f.fake.desktop.temp = disk.dir / "tmp";
    captures = disk.dir / "captures";
  }
  void SetUp() override {
    if (!disk.mounted) GTEST_SKIP() << "a full disk needs a tmpfs of the test's own (" << disk.refusal << ")";
    std::filesystem::create_directories(*f.fake.desktop.data);
    std::filesystem::create_directories(f.fake.desktop.temp);
    f.app.settings_store()->set("saveLocation", captures.string());
    f.app.settings_store()->set("autoCopy", false);
    f.app.settings_store()->save();
    DbResult<Db> opened = db_open(f.data_dir());
    ASSERT_TRUE(opened) << opened.error();
    f.app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(opened.value()));
    register_core_plugins(f.app);
    f.fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
  }

  std::optional<std::string> call(const std::string& name, Json args, const std::string& label = "capture-1") {
    auto reply = f.fake.shell.invoke(name, std::move(args), label);
    if (!reply->wait(30000)) return "no answer from " + name;
    return reply->rejection();
  }
  std::int64_t rows() {
    auto db = f.app.state().db->lock();
    auto n = db_count(*db);
    return n ? n.value() : -1;
  }
  std::vector<std::string> messages(const std::string& event) {
    std::vector<std::string> out;
    for (const auto& e : f.fake.shell.events())
      if (e.event == event) out.push_back(e.payload.value("message", ""));
    return out;
  }
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  SmallDisk disk;
  test::AppFixture f;
  Router router{f.app, command_table()};
  std::filesystem::path captures;
};

TEST_F(FullDiskTest, EverySaveFailsWithItsErrorAndWhatWasSavedBeforeStaysWhole) {
  // Before the disk fills: a capture with its thumbnail and row, and the settings.
  const RgbaImage first = noise_image(300, 200);
  const CaptureRecord saved = save_capture_image(f.app, view_of(first), CaptureKind::kArea);
  const auto saved_bytes = read_bytes(saved.path);
  const std::string settings_before = test::read_text(f.data_dir() / "settings.json");
  ASSERT_EQ(rows(), 1);

  // Room for part of a large capture but not all of it: the write fails half-way.
  disk.fill(256 * 1024);
  const auto before = listing(disk.dir);
  const RgbaImage large = noise_image(1200, 900);  // some 4 MiB of PNG
  try {
    save_capture_image(f.app, view_of(large), CaptureKind::kArea);
    ADD_FAILURE() << "a capture larger than the free space was saved";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  // The editor's Done over the earlier capture, with the large picture.
  const std::vector<std::uint8_t> large_png = encode_png(view_of(large));
  const auto done = call("overwrite_capture", {{"path", saved.path}, {"dataB64", base64_encode(large_png)}}, "annotate");
  ASSERT_TRUE(done.has_value()) << "the editor's Done reported success on a full disk";
  EXPECT_NE(done->find("No space left on device"), std::string::npos) << *done;
  EXPECT_EQ(listing(disk.dir), before) << "before:\n" << describe(before) << "after:\n" << describe(listing(disk.dir));

  // Not a byte free: the settings and the history.
  disk.fill();
  const auto full = listing(disk.dir);
  const auto set = call("plugin:store|set", {{"path", "settings.json"}, {"key", "qaoDuration"}, {"value", 1234}}, "settings");
  const auto save = call("plugin:store|save", {{"path", "settings.json"}}, "settings");
  ASSERT_TRUE(save.has_value() || set.has_value()) << "the settings save reported success on a full disk";
  EXPECT_NE(save.value_or(set.value_or("")).find("No space left on device"), std::string::npos) << save.value_or("");
  {
    auto db = f.app.state().db->lock();
    std::optional<std::string> inserted_error;
    for (int i = 0; i < 200 && !inserted_error; ++i) {
      auto inserted = db_insert(*db, "area", (captures / ("more " + std::to_string(i) + ".png")).string(), "", 1, 1,
                                "2026-01-01T00:00:00+00:00");
      if (!inserted) inserted_error = inserted.error();
    }
    ASSERT_TRUE(inserted_error.has_value()) << "200 history rows went into a full disk";
    EXPECT_NE(inserted_error->find("full"), std::string::npos) << *inserted_error;
  }
  for (const auto& [name, size] : full)
    if (name.find("/morvane.db") == std::string::npos) {
      EXPECT_EQ(listing(disk.dir)[name], size) << name;
    }

  // With room again, everything from before is as it was.
  disk.empty();
  EXPECT_EQ(read_bytes(saved.path), saved_bytes);
  EXPECT_EQ(test::read_text(f.data_dir() / "settings.json"), settings_before);
  auto db = f.app.state().db->lock();
  auto listed = db_list(*db, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_GE(listed.value().size(), 1u);
  EXPECT_EQ(listed.value().back().path, saved.path);
}

TEST_F(FullDiskTest, RecordingsOnAFullDiskSayWhyAndLeaveNoFileBehind) {
  const std::uint32_t monitor = f.fake.screen.monitor_list.at(0).id;
  const Json rect = {{"x", 0}, {"y", 0}, {"width", 320}, {"height", 240}};
  // A video needs room to record into: on a disk this small it stops before its first frame and says why.
  ASSERT_EQ(call("start_video_capture", Json::object()), std::nullopt);
  ASSERT_EQ(call("complete_video_capture",
                 {{"monitorId", monitor},
                  {"rect", rect},
                  {"opts",
                   {{"fps", 10}, {"captureCursor", false}, {"delayMs", 0}, {"scalePct", 100}, {"container", "mkv"},
                    {"codec", "x264"}, {"bitrateKbps", 0}, {"crf", 30}}}}),
            std::nullopt);
  ASSERT_TRUE(wait_for([&] { return !messages("recording-error").empty(); }, 30s)) << "the video never said why";
  EXPECT_EQ(messages("recording-error").back().rfind("Video recording failed: not enough free disk space", 0), 0u)
      << messages("recording-error").back();
  ASSERT_TRUE(wait_for([&] { return !video_session_active(f.app); }, 30s));

  // A GIF of a noisy screen whose first frame does not fit.
  f.fake.screen.pixels[monitor] = noise_image(1920, 1080);
  disk.fill(16 * 1024);
  ASSERT_EQ(call("start_gif_capture", Json::object()), std::nullopt);
  ASSERT_EQ(call("complete_gif_capture",
                 {{"monitorId", monitor}, {"rect", rect}, {"fps", 20}, {"cursor", false}, {"delayMs", 0}, {"scalePct", 100}}),
            std::nullopt);
  ASSERT_TRUE(wait_for([&] { return !messages("recording-error").empty() && messages("recording-error").size() > 1; }, 30s))
      << "the GIF never said it failed";
  const std::string text = messages("recording-error").back();
  EXPECT_EQ(text.rfind("GIF recording failed: ", 0), 0u) << text;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  ASSERT_TRUE(wait_for([&] { return !gif_session_active(f.app); }, 30s));
  EXPECT_TRUE(listing(captures).empty()) << describe(listing(captures));
  EXPECT_EQ(rows(), 0);
}

// Room for a recording to start (above the 500 MiB it asks for) and then to run low.
struct LowDiskTest : FullDiskTest {
  LowDiskTest() : FullDiskTest(560) {}
  std::filesystem::path temp_video() const {
    return private_temp_dir_path(f.fake.desktop.temp) / (std::string(kTempRecordingPrefix) + std::to_string(getpid()) + ".mkv");
  }
  std::uintmax_t temp_size() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(temp_video(), ec);
    return ec ? 0 : n;
  }
};

TEST_F(LowDiskTest, TheLowDiskStopSaysWhetherTheRecordingWasSavedOrWhereItIsKept) {
  const std::uint32_t monitor = f.fake.screen.monitor_list.at(0).id;
  // A still screen of noise: its first frame is megabytes, every later one next to nothing.
  f.fake.screen.pixels[monitor] = noise_image(1920, 1080);
  const auto record = [&] {
    ASSERT_EQ(call("start_video_capture", Json::object()), std::nullopt);
    ASSERT_EQ(call("complete_video_capture",
                   {{"monitorId", monitor},
                    {"rect", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}},
                    {"opts",
                     {{"fps", 10}, {"captureCursor", false}, {"delayMs", 0}, {"scalePct", 100}, {"container", "mp4"},
                      {"codec", "x264"}, {"bitrateKbps", 0}, {"crf", 30}}}}),
              std::nullopt);
    ASSERT_TRUE(wait_for([&] { return temp_size() > (1u << 20); }, 60s)) << "the first frame never reached the disk";
  };

  // Low, with room left for the save: it is saved, and the warning says so.
  record();
  disk.fill(400u << 20);
  ASSERT_TRUE(wait_for([&] { return !video_session_active(f.app); }, 60s)) << "the low-disk check did not stop it";
  EXPECT_TRUE(messages("recording-error").empty()) << messages("recording-error").at(0);
  EXPECT_EQ(messages("recording-warning"),
            std::vector<std::string>{"Recording stopped: running low on disk space. What was captured has been saved."});
  ASSERT_EQ(listing(captures).size(), 1u) << describe(listing(captures));
  const Json saved = test::ffprobe(captures / listing(captures).begin()->first);
  EXPECT_EQ(saved["format"].value("format_name", ""), "mov,mp4,m4a,3gp,3g2,mj2") << saved.dump();
  disk.empty();
  f.fake.shell.clear_events();

  // Low, without room for the MP4: nothing claims it was saved; the failure says where it is and why.
  record();
  disk.fill(256u << 10);
  ASSERT_TRUE(wait_for([&] { return !video_session_active(f.app) && !messages("recording-error").empty(); }, 60s))
      << "the recording did not end with a message";
  EXPECT_TRUE(messages("recording-warning").empty()) << messages("recording-warning").at(0);
  const std::string text = messages("recording-error").at(0);
  EXPECT_EQ(text.rfind("Video recording failed: recording stopped: running low on disk space, and it could not be saved: ", 0),
            0u)
      << text;
  EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  const auto at = text.find("(the recording is still at ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string kept = text.substr(at + 27, text.find(')', at) - at - 27);
  EXPECT_GT(test::ffprobe(kept)["streams"].size(), 0u) << kept;
  EXPECT_EQ(listing(captures).size(), 1u) << "only the first recording: " << describe(listing(captures));
}

}  // namespace
}  // namespace morvane
