// Grabbing and converting whole monitors on a private X server, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../tests/integration/x_painter.hpp"
#include "../tests/integration/x_server.hpp"
#include "app/app.hpp"
#include "base/task_pool.hpp"
#include "capture/session.hpp"
#include "platform/linux/x11_screen.hpp"
#include "base/pixels.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_grabber.hpp"

namespace {

// A 3840 x 2160 screen that both grab sizes read from its top left corner.
std::unique_ptr<morvane::test::XServer> g_server;
// Screens of one monitor each for the session start, with 30 windows to list.
std::unique_ptr<morvane::test::XServer> g_session_1080, g_session_4k;
// Held until main clears them, which happens before the servers are reset.
std::vector<std::unique_ptr<morvane::test::Painter>> g_painters;

struct Size {
  std::uint32_t width, height;
};
// An argument of 4 gives 3840 x 2160 and any other value 1920 x 1080.
Size size_of(const benchmark::State& state) {
  return state.range(0) == 4 ? Size{3840, 2160} : Size{1920, 1080};
}

// The floor for any whole-screen pass: at 1080p each iteration moves 1920 * 1080 * 4 = 8294400
// bytes. ClobberMemory keeps the copy from being dropped.
void BM_MemcpyBaseline(benchmark::State& state) {
  const Size s = size_of(state);
  std::vector<std::uint8_t> src(std::size_t{s.width} * s.height * 4, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_ConvertBgrxToRgba(benchmark::State& state) {
  const Size s = size_of(state);
  std::vector<std::uint8_t> src(std::size_t{s.width} * s.height * 4, 7), dst(src.size());
  for (auto _ : state) {
    // Rows are packed at width * 4 bytes, and the layout is the default-constructed PixelLayout.
    morvane::convert_to_rgba(src.data(), s.width * 4, s.width, s.height, morvane::PixelLayout{}, dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Each run opens its own connection and reuses one output image for every grab.
void grab_loop(benchmark::State& state, bool shared_memory) {
  const Size s = size_of(state);
  morvane::x11::Connection conn(g_server->display.c_str());
  morvane::x11::Grabber grabber(conn);
  if (!shared_memory) grabber.disable_shared_memory();
  morvane::RgbaImage out;
  for (auto _ : state) {
    grabber.grab(0, 0, s.width, s.height, out);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  // Checked after the loop, so a run that fell back to GetImage is reported as an error rather
  // than as a shared memory figure.
  if (shared_memory && !grabber.using_shared_memory()) state.SkipWithError("shared memory was not used");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.pixels.size()));
}
void BM_GrabSharedMemory(benchmark::State& state) { grab_loop(state, true); }
void BM_GrabGetImage(benchmark::State& state) { grab_loop(state, false); }

// From a start request to the session stored: every monitor's pixels plus the window list (what
// begin_capture_session does before it shows the overlays).
void BM_SessionStart(benchmark::State& state) {
  // Selects the server that matches the argument, each with its 30 painted windows.
  const std::string display = state.range(0) == 4 ? g_session_4k->display : g_session_1080->display;
  morvane::x11::LinuxScreen screen(display);
  morvane::TaskPool tasks(1);
  morvane::Platform platform;
  platform.screen = &screen;
  morvane::App app(platform, tasks, {"bench"});
  std::size_t windows = 0;
  for (auto _ : state) {
    // Each iteration captures every monitor and lists the windows.
    morvane::CaptureSession session = morvane::capture_all_monitors(app);
    session.windows = morvane::list_capture_windows(app);
    windows = session.windows.size();
    // The session is stored under the state's lock, and that store is part of the timed work.
    auto slot = app.state().capture_session.lock();
    *slot = std::move(session);
  }
  // Taken from the last iteration and shown next to the time, since the window count drives the
  // listing cost.
  state.counters["windows"] = static_cast<double>(windows);
}

BENCHMARK(BM_MemcpyBaseline)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBgrxToRgba)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabSharedMemory)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabGetImage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStart)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The servers start after Initialize and before any benchmark runs, so their startup is not
  // timed.
  g_server = std::make_unique<morvane::test::XServer>("3840x2160x24", false);
  g_session_1080 = std::make_unique<morvane::test::XServer>("1920x1080x24", true);
  g_session_4k = std::make_unique<morvane::test::XServer>("3840x2160x24", true);
  for (auto* server : {g_session_1080.get(), g_session_4k.get()}) {
    std::vector<morvane::test::PaintSpec> specs(30);
    for (int i = 0; i < 30; ++i) {
      specs[i].net_name = "Window " + std::to_string(i);
      // Window i sits at (20i, 15i), so the last one spans 580..980 by 435..735 and every window
      // fits on the 1920 x 1080 screen.
      specs[i].x = static_cast<std::int16_t>(20 * i), specs[i].y = static_cast<std::int16_t>(15 * i);
      specs[i].width = 400, specs[i].height = 300;
    }
    g_painters.push_back(std::make_unique<morvane::test::Painter>(server->display, specs));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let the window manager map them all
  benchmark::RunSpecifiedBenchmarks();
  // Teardown runs in reverse order: the painters go first, then the servers they drew on.
  g_painters.clear();
  g_session_1080.reset();
  g_session_4k.reset();
  g_server.reset();
  benchmark::Shutdown();
  return 0;
}
