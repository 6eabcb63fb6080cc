// Cost of matching and stitching one scrolling-capture frame, against plain memcmp work on the same frames,
// and how often the overlap search finds the exact shift over every shift of a test page.
//
// The capture loop grabs every 50 ms; the work per pass should stay under a quarter of that at 4K.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/unit/scroll/synthetic_page.hpp"
#include "scroll/row_signature.hpp"
#include "scroll/stitcher.hpp"

namespace {

using morvane::FrameView;
using morvane::OffsetResult;
using morvane::RgbaImage;
using morvane::test::PageContent;
using morvane::test::PageSpec;
using morvane::test::SyntheticPage;

constexpr std::uint32_t kShift = 120;  // rows scrolled between the two frames of a pair
constexpr double kCaptureIntervalMs = 50.0;

struct Resolution {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};
constexpr Resolution kResolutions[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};

struct Content {
  const char* name;
  PageContent kind;
};
constexpr Content kContents[] = {
    {"text", PageContent::kText}, {"photo", PageContent::kPhoto}, {"blank-rows", PageContent::kBlankRows}};

// Pages are costly to generate at 4K: one per (content, resolution, bars), kept for the whole run.
const SyntheticPage& page_for(const Content& content, const Resolution& res, std::uint32_t document_rows,
                              bool bars, std::uint32_t seed = 1) {
  static std::map<std::string, std::unique_ptr<SyntheticPage>> pages;
  const std::string key = std::string(content.name) + res.name + std::to_string(document_rows) + (bars ? "b" : "") +
                          std::to_string(seed);
  auto& slot = pages[key];
  if (!slot) {
    PageSpec spec;
    spec.width = res.width;
    spec.frame_height = res.height;
    spec.header_rows = bars ? 64 : 0;
    spec.footer_rows = bars ? 32 : 0;
    spec.document_rows = document_rows;
    spec.content = content.kind;
    spec.seed = seed;
    slot = std::make_unique<SyntheticPage>(spec);
  }
  return *slot;
}

// The baseline: the same search done by comparing whole rows for equality, every second row, shift by shift,
// stopping at the first unequal row.
std::uint32_t memcmp_row_search(const RgbaImage& prev, const RgbaImage& cur) {
  const std::size_t row_bytes = std::size_t{cur.width} * 4;
  const std::uint32_t n = cur.height;
  for (std::uint32_t s = 2; s + 48 <= n; ++s) {
    bool equal = true;
    for (std::uint32_t i = 0; i < n - s && equal; i += 2) {
      equal = std::memcmp(prev.pixels.data() + row_bytes * (i + s), cur.pixels.data() + row_bytes * i, row_bytes) == 0;
    }
    if (equal) return s;
  }
  return 0;
}

void BM_SignaturesAndSearch(benchmark::State& state, Content content, Resolution res) {
  const SyntheticPage& page = page_for(content, res, res.height + kShift, false);
  const RgbaImage prev = page.frame_at(0);
  const RgbaImage cur = page.frame_at(kShift);
  const auto prev_signatures = morvane::row_signatures(prev);
  for (auto _ : state) {
    const auto signatures = morvane::row_signatures(cur);
    const OffsetResult r = morvane::find_scroll_offset(prev_signatures, signatures, 0, 0);
    benchmark::DoNotOptimize(r);
  }
}

void BM_SignaturesOnly(benchmark::State& state, Content content, Resolution res) {
  const SyntheticPage& page = page_for(content, res, res.height + kShift, false);
  const RgbaImage cur = page.frame_at(kShift);
  for (auto _ : state) benchmark::DoNotOptimize(morvane::row_signatures(cur));
}

void BM_MemcmpRowSearch(benchmark::State& state, Content content, Resolution res) {
  const SyntheticPage& page = page_for(content, res, res.height + kShift, false);
  const RgbaImage prev = page.frame_at(0);
  const RgbaImage cur = page.frame_at(kShift);
  for (auto _ : state) benchmark::DoNotOptimize(memcmp_row_search(prev, cur));
}

// The cheapest look at a whole frame: is it byte for byte the previous one (it is, so memcmp reads all of it).
void BM_MemcmpFrame(benchmark::State& state, Content content, Resolution res) {
  const SyntheticPage& page = page_for(content, res, res.height + kShift, false);
  const RgbaImage prev = page.frame_at(kShift);
  const RgbaImage cur = page.frame_at(kShift);
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(prev.pixels.data(), cur.pixels.data(), cur.pixels.size()));
  }
}

// What the stitched image's growth alone costs on this machine: first writes to fresh pages for the rows one
// push appends (kShift rows). Set beside push-scrolling, it shows how much of a push is the kernel's.
void BM_FreshPages(benchmark::State& state, Content, Resolution res) {
  const std::size_t bytes = std::size_t{res.width} * 4 * kShift;
  for (auto _ : state) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    std::memset(p, 1, bytes);
    benchmark::ClobberMemory();
    munmap(p, bytes);
  }
}

// A steady forward scroll through a page with a header and a footer: one push per pass, as the capture loop
// does. The stitcher restarts (outside the timing) when the page runs out.
void BM_PushFrameScrolling(benchmark::State& state, Content content, Resolution res) {
  constexpr std::uint32_t kPushes = 16;
  const SyntheticPage& page = page_for(content, res, res.height + kShift * kPushes, true);
  std::vector<RgbaImage> frames;
  for (std::uint32_t i = 0; i <= kPushes; ++i) frames.push_back(page.frame_at(i * kShift));
  auto st = morvane::stitcher_init(frames[0]);
  std::uint32_t next = 1;
  for (auto _ : state) {
    if (next > kPushes) {
      state.PauseTiming();
      st = morvane::stitcher_init(frames[0]);
      next = 1;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(morvane::stitcher_push_frame(st, frames[next++]));
  }
}

// The dearest pass is the third miss in a row: both directions are searched in the root, then the frame goes
// into the segment, which misses too and hands it to a segment of its own. Three jumps far down the page, the
// third one timed; the counter "result" shows what it answered (2: a miss; content that repeats over such
// distances matches instead).
void BM_PushFrameJumps(benchmark::State& state, Content content, Resolution res) {
  const std::uint32_t apart = res.height + res.height / 10;
  const SyntheticPage& page = page_for(content, res, res.height + 3 * apart, true);
  std::vector<RgbaImage> frames;
  for (std::uint32_t i = 0; i < 4; ++i) frames.push_back(page.frame_at(i * apart));
  morvane::PushResult last = morvane::PushResult::kAppended;
  for (auto _ : state) {
    state.PauseTiming();
    auto st = morvane::stitcher_init(frames[0]);
    morvane::stitcher_push_frame(st, frames[1]);
    morvane::stitcher_push_frame(st, frames[2]);
    state.ResumeTiming();
    last = morvane::stitcher_push_frame(st, frames[3]);
    state.PauseTiming();
    st = morvane::ScrollStitcher{};  // freeing the images is not part of a pass
    state.ResumeTiming();
  }
  state.counters["result"] = static_cast<double>(last);
}

void register_all() {
  for (const Resolution& res : kResolutions) {
    for (const Content& content : kContents) {
      const std::string suffix = std::string("/") + content.name + "/" + res.name;
      benchmark::RegisterBenchmark(("signatures+search" + suffix).c_str(), BM_SignaturesAndSearch, content, res)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("signatures" + suffix).c_str(), BM_SignaturesOnly, content, res)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("memcmp-row-search" + suffix).c_str(), BM_MemcmpRowSearch, content, res)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("memcmp-frame" + suffix).c_str(), BM_MemcmpFrame, content, res)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("push-scrolling" + suffix).c_str(), BM_PushFrameScrolling, content, res)
          ->Unit(benchmark::kMillisecond);
      if (content.kind == PageContent::kText) {
        benchmark::RegisterBenchmark(("fresh-pages" + std::string("/") + res.name).c_str(), BM_FreshPages, content,
                                     res)
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark(("push-jumps" + suffix).c_str(), BM_PushFrameJumps, content, res)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(20);
    }
  }
}

// Keeps every run's time per iteration so the summary can set them against each other.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // CPU time, in the run's unit (ms): other work on the machine does not count, page faults do.
        ms_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ms(const std::string& name) const {
    const auto it = ms_.find(name);
    return it == ms_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> ms_;
};

// sig+search: row_signatures of the new frame + find_scroll_offset, the matching work of every pass.
// push-scroll: a whole stitcher_push_frame while scrolling, image growth included; fresh-pages: the first-touch
// cost of the rows one push appends; push-jumps: the third of three far jumps, the dearest push when it misses.
void print_summary(const CollectingReporter& rep) {
  std::printf("\nCPU time per pass at a 50 ms capture interval (headroom = 50 ms / time), against memcmp baselines of "
              "this run\n");
  std::printf("%-18s %11s %9s %12s %8s %12s %12s %8s %12s %13s %9s\n", "content/size", "sig+search", "headroom",
              "memcmp-srch", "ratio", "push-scroll", "memcmp-frame", "ratio", "fresh-pages", "push-jumps",
              "headroom");
  for (const Resolution& res : kResolutions) {
    for (const Content& content : kContents) {
      const std::string suffix = std::string("/") + content.name + "/" + res.name;
      const double search = rep.ms("signatures+search" + suffix);
      const double search_base = rep.ms("memcmp-row-search" + suffix);
      const double push = rep.ms("push-scrolling" + suffix);
      const double frame_base = rep.ms("memcmp-frame" + suffix);
      const double worst = rep.ms("push-jumps" + suffix);
      const double fresh = rep.ms(std::string("fresh-pages/") + res.name);
      const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
      std::printf("%-18s %9.2fms %8.1fx %10.3fms %7.1fx %10.2fms %10.3fms %7.1fx %10.2fms %11.2fms %8.1fx\n",
                  (content.name + std::string("/") + res.name).c_str(), search, ratio(kCaptureIntervalMs, search),
                  search_base, ratio(search, search_base), push, frame_base, ratio(push, frame_base), fresh, worst,
                  ratio(kCaptureIntervalMs, worst));
    }
  }
}

// Every shift of one frame against the first, classified by what the search answered.
void print_accuracy() {
  constexpr std::uint32_t kWidth = 800, kHeight = 600;
  constexpr std::uint32_t kMaxShift = kHeight - 48;
  const Content contents[] = {{"text", PageContent::kText},       {"photo", PageContent::kPhoto},
                              {"blank-rows", PageContent::kBlankRows}, {"detailed", PageContent::kDetailed},
                              {"noise", PageContent::kNoise}};
  std::printf("\nAccuracy over shifts 2..%u of %ux%u frames (no static bars)\n", kMaxShift, kWidth, kHeight);
  std::printf("%-12s %7s %9s %9s %9s %11s\n", "content", "exact", "off-by-1", "wrong", "no-match", "no-movement");
  for (const Content& content : contents) {
    PageSpec spec;
    spec.width = kWidth;
    spec.frame_height = kHeight;
    spec.header_rows = 0;
    spec.footer_rows = 0;
    spec.document_rows = kHeight + kMaxShift;
    spec.content = content.kind;
    const SyntheticPage page(spec);
    const auto prev = morvane::row_signatures(page.frame_at(0));
    int exact = 0, off_by_one = 0, wrong = 0, no_match = 0, no_movement = 0;
    for (std::uint32_t s = 2; s <= kMaxShift; ++s) {
      const OffsetResult r = morvane::find_scroll_offset(prev, morvane::row_signatures(page.frame_at(s)), 0, 0);
      if (r.kind == OffsetResult::Kind::kNoMatch) {
        ++no_match;
      } else if (r.kind == OffsetResult::Kind::kNoMovement) {
        ++no_movement;
      } else if (r.shift == s) {
        ++exact;
      } else if (r.shift + 1 == s || r.shift == s + 1) {
        ++off_by_one;
      } else {
        ++wrong;
      }
    }
    std::printf("%-12s %7d %9d %9d %9d %11d\n", content.name, exact, off_by_one, wrong, no_match, no_movement);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  print_accuracy();
  benchmark::Shutdown();
  return 0;
}
