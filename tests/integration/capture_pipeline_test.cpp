// The capture pipeline on a real X server: the session's pixels are the screen's, a confirmed selection is
// saved, thumbnailed and registered, and the clipboard serves the image to another program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "app/router.hpp"
#include "base/png.hpp"
#include "capture/save.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"
#include "control/command_table.hpp"
#include "history/db.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/x11_screen.hpp"
#include "unit/app/app_fixture.hpp"
#include "x_painter.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

// Reads the whole file as bytes; a path that cannot be opened gives an empty vector, which the
// later decode_png calls then receive.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Runs a program to the end while this thread serves the GTK main loop (the clipboard's owner is us).
int run_serving_gtk(const std::vector<std::string>& argv, const std::string& display, const std::string& out_path) {
  // The child points DISPLAY at the test server and sends the program's standard output to
  // out_path, so the clipboard contents land in that file.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    FILE* out = std::fopen(out_path.c_str(), "wb");
    // Replacing descriptor 1 is what redirects the exec'd program's output; the FILE itself is
    // never closed because exec replaces the process image.
    dup2(fileno(out), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit, not exit, so a failed exec does not run the parent's atexit handlers or flush the
    // parent's copied stdio buffers; 127 is the usual status for a program that could not be run.
    _exit(127);
  }
  int status = 0;
  // Waits up to 1000 rounds of 10 ms, about ten seconds. Each round drains every pending GTK event
  // first, because this process owns the clipboard and xclip blocks until we answer its selection
  // request.
  for (int i = 0; i < 1000; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Returns the exit status, or -1 when the program ended by a signal.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    g_usleep(10000);
  }
  // On timeout the child is killed and reaped so no zombie outlives the test; -1 then fails the
  // caller's check against 0.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(CapturePipeline, SelectionOnTheRealScreenIsSavedRegisteredAndCopied) {
  test::XServer server("1024x768x24", true);
  setenv("DISPLAY", server.display.c_str(), 1);
  // GTK must start after DISPLAY is set, so that the clipboard connects to the test server.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  test::PaintSpec pattern;
  pattern.x = 200, pattern.y = 100, pattern.width = 300, pattern.height = 180;
  pattern.override_redirect = true;
  pattern.pattern = true;
  test::Painter painter(server.display, {pattern});

  test::AppFixture f;
  x11::LinuxScreen screen(server.display);
  GtkImageClipboard clipboard;
  f.app.platform().screen = &screen;
  f.app.platform().clipboard = &clipboard;
  DbResult<Db> opened = db_open(f.data_dir());
  ASSERT_TRUE(opened) << opened.error();
  f.app.state().db = std::make_shared<Guarded<Db>>(std::in_place, std::move(opened.value()));
  const std::filesystem::path captures = f.fake.root / "captures";
  f.app.settings_store()->set("saveLocation", captures.string());
  Router router(f.app, command_table());
  // Shell invocations go through the router, so the invoke calls below run the real command table.
  f.fake.shell.set_invoke_handler([&router](Invocation&& inv) { return router.handle(std::move(inv)); });

  // Wait until the server shows the painter's window.
  x11::LinuxScreen plain(server.display);
  // With shared memory off, this reference screen reads through plain GetImage, the baseline the
  // session's bytes are compared with.
  plain.disable_shared_memory();
  const std::uint32_t id = plain.monitors()[0].id;
  // Polls up to 250 × 20 ms, about five seconds, for the pattern's bottom-right pixel, (299, 179)
  // in the window, at screen (499, 279): byte offset ((100 + 179) × 1024 + 200 + 299) × 4 on the
  // 1024-wide screen. If it never matches, the loop still falls through and the comparisons below
  // fail.
  for (int i = 0; i < 250; ++i) {
    const RgbaImage shot = plain.capture_monitor(id);
    const std::uint8_t* p = shot.pixels.data() + ((100 + 179) * 1024 + 200 + 299) * 4;
    // Packs red, green and blue as 0xRRGGBB, the form pattern_pixel returns.
    const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
    if (rgb == test::pattern_pixel(299, 179)) break;
    g_usleep(20000);
  }

  ASSERT_NO_THROW(begin_capture_session(f.app, CaptureMode::kArea));
  auto bitmap = f.fake.shell.invoke("get_capture_bitmap", {{"monitorId", id}});
  ASSERT_TRUE(bitmap->wait());
  ASSERT_TRUE(bitmap->bytes_value().has_value()) << bitmap->rejection().value_or("");
  // The session's bytes are the screen's, as a plain GetImage reads it.
  EXPECT_TRUE(*bitmap->bytes_value() == plain.capture_monitor(id).pixels);

  // The rectangle is exactly the painter's window, so pixel (x, y) of the saved image should be
  // pattern_pixel(x, y).
  auto reply = f.fake.shell.invoke("complete_area_capture",
                                   {{"monitorId", id}, {"rect", {{"x", 200}, {"y", 100}, {"width", 300}, {"height", 180}}}});
  ASSERT_TRUE(reply->wait());
  ASSERT_TRUE(reply->json_value().has_value()) << reply->rejection().value_or("");
  const Json record = *reply->json_value();
  EXPECT_EQ(record["kind"], "area");

  const RgbaImage saved = decode_png(read_file(record["path"]));
  ASSERT_EQ(saved.width, 300u);
  ASSERT_EQ(saved.height, 180u);
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < 180; ++y)
    for (std::uint32_t x = 0; x < 300; ++x) {
      const std::uint8_t* p = saved.pixels.data() + (std::size_t{y} * 300 + x) * 4;
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
      // Counts a pixel as wrong when its colour differs or it is not fully opaque.
      wrong += rgb != test::pattern_pixel(x, y) || p[3] != 255;
    }
  EXPECT_EQ(wrong, 0u);

  // The thumbnail carries the capture's file name under the data directory's thumbs folder.
  const std::filesystem::path thumb = f.data_dir() / "thumbs" / std::filesystem::path(record["path"].get<std::string>()).filename();
  EXPECT_EQ(decode_png(read_file(thumb.string())).width, 300u);  // narrower than 560: unchanged
  {
    auto db = f.app.state().db->lock();
    auto rows = db_list(*db, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows.value().size(), 1u);
    EXPECT_EQ(rows.value()[0].path, record["path"]);
    EXPECT_EQ(rows.value()[0].thumb_path, thumb.string());
  }

  // Another program reads the image from the clipboard.
  const std::string out = (f.fake.root / "clip.png").string();
  // Exit status 0 means xclip got PNG data for the clipboard selection, served by this thread's
  // main loop.
  ASSERT_EQ(run_serving_gtk({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, server.display, out), 0);
  const RgbaImage clip = decode_png(read_file(out));
  EXPECT_EQ(clip.width, 300u);
  // The clipboard round trip must give back the very pixels that were saved.
  EXPECT_TRUE(clip.pixels == saved.pixels);
}

}  // namespace
}  // namespace morvane
