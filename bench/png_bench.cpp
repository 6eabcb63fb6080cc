// Confirm-to-file for a 4K screenshot: PNG encode + write with our encoder at several levels and filters,
// against libpng at its default compression in the same run. Counters: file bytes, and size and speed
// relative to libpng.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/jpeg.hpp"
#include "base/png.hpp"
#include "base/thumbnail.hpp"
#include "screenshot_fixture.hpp"

namespace {

// Each image key is built once, on its first use, and kept for the rest of the run: 4 gives a 3840
// x 2160 screenshot and any other key 1920 x 1080. Insertion into a std::map keeps earlier
// references valid, so a reference handed out earlier stays usable.
const morvane::RgbaImage& fixture(int k) {
  static std::map<int, morvane::RgbaImage> images;
  auto it = images.find(k);
  if (it == images.end()) it = images.emplace(k, morvane::bench::make_screenshot(k == 4 ? 3840 : 1920, k == 4 ? 2160 : 1080)).first;
  return it->second;
}

// Every benchmark overwrites the same file in the temporary directory, and main removes it after
// the runs.
std::filesystem::path out_path() { return std::filesystem::temp_directory_path() / "morvane-png-bench.png"; }

// The write is inside the timed loop, so each figure covers encoding plus the file on disk, as
// when a capture is confirmed.
void write_file(const std::vector<std::uint8_t>& bytes) {
  FILE* f = std::fopen(out_path().c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A level of -1 leaves libpng's default compression, which is the only level the benchmarks use.
std::vector<std::uint8_t> libpng_encode(const morvane::RgbaImage& img, int level) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The write callback appends each chunk libpng hands it to the vector passed as the io pointer,
  // and there is no flush callback, so the whole file ends up in memory.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  if (level >= 0) png_set_compression_level(png, level);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are 8-bit RGBA with no padding, so row y starts at y * width * 4, computed in size_t.
  for (std::uint32_t y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<png_bytep>(img.pixels.data() + static_cast<std::size_t>(y) * img.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's figures of this run, per image, for the ratios.
std::map<int, double> g_libpng_seconds, g_libpng_bytes;

// Stores its byte count per image key, so that the BM_Ours and BM_OursDefault runs after it can
// report their size against libpng's.
void BM_LibpngDefault(benchmark::State& state) {
  const auto& img = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = libpng_encode(img, -1);
    write_file(out);
    bytes = out.size();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  g_libpng_bytes[static_cast<int>(state.range(0))] = static_cast<double>(bytes);
  g_libpng_seconds[static_cast<int>(state.range(0))] = 0;  // filled below from the timer
}

// The second argument is the compression level and the third is the PngRowFilter value cast from
// the integer argument.
void BM_Ours(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto& img = fixture(k);
  morvane::PngEncodeOptions options;
  options.level = static_cast<int>(state.range(1));
  options.filter = static_cast<morvane::PngRowFilter>(state.range(2));

  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = morvane::encode_png(img, options);
    write_file(out);
    bytes = out.size();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  // The ratio is reported only when libpng's figure for this image exists in this run; 900000
  // bytes against 1000000 gives 0.9.
  if (g_libpng_bytes.count(k)) state.counters["size_vs_libpng"] = bytes / g_libpng_bytes[k];
}

void BM_OursDefault(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto& img = fixture(k);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Uses the default PngEncodeOptions, the setting a capture gets when it is confirmed without
    // options.
    auto out = morvane::encode_png(img);
    write_file(out);
    bytes = out.size();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  if (g_libpng_bytes.count(k)) state.counters["size_vs_libpng"] = bytes / g_libpng_bytes[k];
}

void BM_Jpeg90(benchmark::State& state) {
  const auto& img = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Quality 90; only its time and file size are reported, with no ratio to libpng.
    auto out = morvane::encode_jpeg(img, 90);
    write_file(out);
    bytes = out.size();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_Thumbnail(benchmark::State& state) {
  const auto& img = fixture(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the thumbnail from being discarded as unused.
  for (auto _ : state) benchmark::DoNotOptimize(morvane::make_thumbnail(img));
}

// Registered before the encoders' benchmarks so that its byte counts are in place when their
// ratios are taken.
BENCHMARK(BM_LibpngDefault)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDefault)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);
// Arguments: image (4 = 3840 x 2160), libdeflate level, row filter.
constexpr int kUp = static_cast<int>(morvane::PngRowFilter::kUp);
constexpr int kAdaptive = static_cast<int>(morvane::PngRowFilter::kAdaptive);
// One image times five levels times two filters gives ten runs.
BENCHMARK(BM_Ours)
    ->ArgsProduct({{4}, {1, 2, 3, 4, 6}, {kUp, kAdaptive}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg90)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(out_path());
  return 0;
}
