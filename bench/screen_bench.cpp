// Grabbing and converting whole monitors on a private X server, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../tests/integration/x_server.hpp"
#include "base/pixels.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_grabber.hpp"

namespace {

std::unique_ptr<morvane::test::XServer> g_server;

struct Size {
  std::uint32_t width, height;
};
Size size_of(const benchmark::State& state) {
  return state.range(0) == 4 ? Size{3840, 2160} : Size{1920, 1080};
}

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
    morvane::convert_to_rgba(src.data(), s.width * 4, s.width, s.height, morvane::PixelLayout{}, dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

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
  if (shared_memory && !grabber.using_shared_memory()) state.SkipWithError("shared memory was not used");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.pixels.size()));
}
void BM_GrabSharedMemory(benchmark::State& state) { grab_loop(state, true); }
void BM_GrabGetImage(benchmark::State& state) { grab_loop(state, false); }

BENCHMARK(BM_MemcpyBaseline)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBgrxToRgba)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabSharedMemory)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabGetImage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_server = std::make_unique<morvane::test::XServer>("3840x2160x24", false);
  benchmark::RunSpecifiedBenchmarks();
  g_server.reset();
  benchmark::Shutdown();
  return 0;
}
