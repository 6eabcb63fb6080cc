// A GIF recording of a real X screen through the real commands: a client changes colour every 100 ms,
// three seconds are recorded at 10 fps with the pointer, and the file is decoded back with giflib and
// ffprobe.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "app/router.hpp"
#include "control/command_table.hpp"
#include "history/db.hpp"
#include "platform/linux/x11_screen.hpp"
#include "record/gif.hpp"
#include "unit/app/app_fixture.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kColours[3] = {0xE02020, 0x20C040, 0x2040E0};

// An override-redirect window that shows the next colour of kColours every 100 ms until killed.
pid_t start_colour_client(const std::string& display, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
  // The parent gets the child's pid back at once. The child never returns: it opens its own X
  // connection and repaints until the test kills it.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t win = xcb_generate_id(c);
  // The values follow the mask's bit order, back pixel before override-redirect. The 1 turns
  // override-redirect on, so the window stays at exactly x, y with size w by h.
  const std::uint32_t values[] = {kColours[0], 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, win);
  // A strip of all three colours on the left stays: the palette is learnt from the first frame alone.
  xcb_gcontext_t gcs[3];
  // One graphics context per colour, each with its foreground taken from kColours, for the fixed
  // strip drawn on every tick.
  for (int k = 0; k < 3; ++k) {
    gcs[k] = xcb_generate_id(c);
    xcb_create_gc(c, gcs[k], win, XCB_GC_FOREGROUND, &kColours[k]);
  }
  xcb_flush(c);
  auto next = Clock::now();
  // Tick i shows kColours[i % 3], so ticks 0, 1, 2, 3 show the first, second, third and then the
  // first colour again.
  for (unsigned i = 0;; ++i) {
    xcb_change_window_attributes(c, win, XCB_CW_BACK_PIXEL, &kColours[i % 3]);
    // A width and height of 0 clear to the window's edges, which repaints the whole window with
    // the new background pixel.
    xcb_clear_area(c, 0, win, 0, 0, 0, 0);
    for (int k = 0; k < 3; ++k) {
      // With h = 150 the bands start at rows 0, 50 and 100 and are 51 rows tall, so neighbours
      // overlap by a row and no gap is left; each band is 30 pixels wide.
      const xcb_rectangle_t band{0, static_cast<std::int16_t>(k * h / 3), 30, static_cast<std::uint16_t>(h / 3 + 1)};
      xcb_poly_fill_rectangle(c, win, gcs[k], 1, &band);
    }
    // The blocking reply makes this a round trip, so the server has applied the repaint before the
    // sleep; the reply is freed unread.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Deadlines advance in fixed 100 ms steps from the first one, so the time spent drawing does
    // not add drift to later ticks.
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
}

// Polls every 10 ms and checks once more after the deadline, so a condition that becomes true at
// the very end still counts.
bool eventually(const std::function<bool()>& done, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Collects the command's whole standard output; an empty string comes back when popen fails, and
// the exit status is not looked at.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Sum of the absolute per-channel differences, reading rgb as 0xRRGGBB. For example, palette entry
// (224, 30, 30) against 0xE02020 gives 0 + 2 + 2 = 4.
int channel_distance(const GifColorType& c, std::uint32_t rgb) {
  return std::abs(c.Red - static_cast<int>(rgb >> 16)) + std::abs(c.Green - static_cast<int>((rgb >> 8) & 0xFF)) +
         std::abs(c.Blue - static_cast<int>(rgb & 0xFF));
}

TEST(GifRecording, RecordsTheRealScreenWithItsTimingColoursAndPointer) {
  test::XServer server("800x600x24", false);
  // The client window covers exactly the rectangle recorded below: (100, 100), 200 by 150.
  const pid_t client = start_colour_client(server.display, 100, 100, 200, 150);
  // The pointer over the client, so its shape lands in the frames (the server never draws it in grabs).
  {
    xcb_connection_t* c = xcb_connect(server.display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Root position (150, 160) is (50, 60) inside the recorded rectangle, the hot spot the frame
    // checks look around.
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, 150, 160);
    // A round trip before disconnecting, so the warp has been processed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }

  test::AppFixture f;
  x11::LinuxScreen screen(server.display);
  f.app.platform().screen = &screen;
  DbResult<Db> opened = db_open(f.data_dir());
  ASSERT_TRUE(opened) << opened.error();
  f.app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(opened.value()));
  const std::filesystem::path captures = f.fake.root / "captures";
  f.app.settings_store()->set("saveLocation", captures.string());
  // Invocations on the fake shell go through the real command table, so the test exercises the
  // same commands a client would call.
  Router router(f.app, command_table());
  f.fake.shell.set_invoke_handler([&router](Invocation&& inv) { return router.handle(std::move(inv)); });
  const std::uint32_t monitor = screen.monitors().at(0).id;

  auto has_event = [&](const std::string& name) {
    for (const auto& e : f.fake.shell.events())
      if (e.event == name) return true;
    return false;
  };
  auto start = f.fake.shell.invoke("start_gif_capture", Json::object());
  ASSERT_TRUE(start->wait());
  ASSERT_FALSE(start->rejection()) << *start->rejection();
  auto complete = f.fake.shell.invoke(
      "complete_gif_capture", {{"monitorId", monitor},
                               {"rect", {{"x", 100}, {"y", 100}, {"width", 200}, {"height", 150}}},
                               {"fps", 10},
                               {"cursor", true},
                               {"delayMs", 0},
                               {"scalePct", 100}});
  ASSERT_TRUE(complete->wait());
  ASSERT_FALSE(complete->rejection()) << *complete->rejection();
  // Timing starts when the started event is seen, not when the command replies.
  ASSERT_TRUE(eventually([&] { return has_event("gif-recording-started"); }, 5000));
  const auto started = Clock::now();
  // A second start while a recording runs must be refused with that exact text.
  auto again = f.fake.shell.invoke("start_gif_capture", Json::object());
  ASSERT_TRUE(again->wait());
  EXPECT_EQ(again->rejection().value_or(""), "already recording");

  // Three seconds at 10 fps gives about 30 frames, which is what ImageCount is later held to,
  // within 2.
  std::this_thread::sleep_until(started + std::chrono::seconds(3));
  auto stop = f.fake.shell.invoke("stop_gif_recording", {{"save", true}});
  // The stop time is taken straight after asking to stop, and the wall time is measured from it.
  const auto stopped = Clock::now();
  ASSERT_TRUE(stop->wait());
  // Up to ten seconds for the file to be written; only after that is the client killed and reaped.
  ASSERT_TRUE(eventually([&] { return has_event("capture-complete"); }, 10000)) << "no capture-complete";
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  EXPECT_FALSE(has_event("recording-error"));
  EXPECT_TRUE(eventually([&] { return !gif_session_active(f.app); }, 5000));

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(captures)) files.push_back(e.path());
  // Exactly one file, the recording, must be in the captures folder.
  ASSERT_EQ(files.size(), 1u);
  const std::string path = files[0].string();
  // The mode every capture gets in the captures folder: 0644 under the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(files[0]).permissions(),
            static_cast<std::filesystem::perms>(0644 & ~mask)) << path;

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_TRUE(gif);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 200);
  EXPECT_EQ(gif->SHeight, 150);
  EXPECT_NEAR(gif->ImageCount, 30, 2);
  int delay_cs = 0, loop = -1, cursor_frames = 0, matched = 0, pixels_checked = 0;
  std::set<int> shown_colours;
  // What a viewer shows: each image (the part that changed) laid over the frames before it.
  std::vector<std::uint8_t> shown(200 * 150);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    const GifImageDesc& part = img.ImageDesc;
    // Each partial image must lie inside the 200 by 150 canvas, which keeps the row copies below
    // in bounds.
    ASSERT_LE(part.Left + part.Width, 200);
    ASSERT_LE(part.Top + part.Height, 150);
    if (i == 0) {
      ASSERT_EQ(part.Width * part.Height, 200 * 150) << "the first frame is whole";
    }
    // Row y of a part lands at canvas row Top + y, column Left. For example, Top 20 and Left 10
    // put row 0 at index 20 * 200 + 10 = 4010.
    for (int y = 0; y < part.Height; ++y)
      std::memcpy(&shown[static_cast<std::size_t>(part.Top + y) * 200 + part.Left], img.RasterBits + y * part.Width,
                  part.Width);
    // A NETSCAPE2.0 application block is followed by a sub-block whose bytes 1 and 2 hold the
    // little-endian loop count, where 0 means endless. The e + 1 bound keeps that sub-block in
    // range.
    for (int e = 0; e + 1 < img.ExtensionBlockCount; ++e)
      if (img.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
          std::memcmp(img.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
        loop = img.ExtensionBlocks[e + 1].Bytes[1] | (img.ExtensionBlocks[e + 1].Bytes[2] << 8);
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    // Delays are in hundredths of a second and are summed over all frames.
    delay_cs += gcb.DelayTime;
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    auto at = [&](int x, int y) { return gif->SColorMap->Colors[shown[y * 200 + x]]; };
    // Away from the pointer every pixel shows one of the client's colours, closely.
    for (int y = 100; y < 150; y += 7)
      for (int x = 120; x < 200; x += 9) {
        const GifColorType c = at(x, y);
        // Starts above the largest possible distance, 3 * 255 = 765.
        int best = 1 << 20;
        for (std::uint32_t k : kColours) best = std::min(best, channel_distance(c, k));
        matched += best <= 24;
        ++pixels_checked;
      }
    // Around the hot spot (50, 60 in the region): pixels of the pointer's black or white.
    int pointer_pixels = 0;
    // A 16 by 16 box around the hot spot; a frame counts as showing the pointer when at least 8 of
    // its pixels are near-white or near-black.
    for (int y = 52; y < 68; ++y)
      for (int x = 42; x < 58; ++x) {
        const GifColorType c = at(x, y);
        pointer_pixels += (c.Red > 225 && c.Green > 225 && c.Blue > 225) || (c.Red < 30 && c.Green < 30 && c.Blue < 30);
      }
    cursor_frames += pointer_pixels >= 8;
    // Which of the client's colours this frame shows, far from the pointer.
    const GifColorType c = at(170, 120);
    for (int k = 0; k < 3; ++k)
      if (channel_distance(c, kColours[k]) <= 24) shown_colours.insert(k);
  }
  DGifCloseFile(gif, &error);
  EXPECT_EQ(loop, 0);
  EXPECT_EQ(matched, pixels_checked) << "colours far from the client's";
  EXPECT_EQ(shown_colours.size(), 3u) << "the frames follow the client's changes";
  EXPECT_EQ(cursor_frames, gif->ImageCount) << "frames showing the pointer";
  // Wall time in centiseconds. For example, 3.05 s gives 305, so the summed delays must fall
  // within 274.5 to 335.5.
  const double wall_cs = std::chrono::duration<double>(stopped - started).count() * 100;
  EXPECT_NEAR(delay_cs, wall_cs, wall_cs * 0.1) << "delays add up to the wall time";

  std::FILE* file = std::fopen(path.c_str(), "rb");
  // Seven zeroed bytes with six read, so the header stays null-terminated for EXPECT_STREQ.
  char magic[7] = {};
  std::fread(magic, 1, 6, file);
  std::fclose(file);
  EXPECT_STREQ(magic, "GIF89a");
  // The output is codec, width, height and frame count separated by commas; only the first three
  // are compared.
  const std::string probe = run_output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                       "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + path + "'");
  EXPECT_EQ(probe.substr(0, 12), "gif,200,150,") << probe;

  auto db = f.app.state().db->lock();
  // With no filters every history row is listed, and the one recording must appear as a gif entry
  // with a thumbnail.
  auto listed = db_list(*db, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  const std::vector<HistoryEntry> rows = listed.value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].capture_type, "gif");
  EXPECT_EQ(rows[0].path, path);
  EXPECT_TRUE(rows[0].thumb_path.has_value());
}

}  // namespace
}  // namespace morvane
