// One pass of the scrolling-capture loop split into its parts, at 1080p and 4K, against the 50 ms the loop
// allows a pass: the grab (XShm on a private X server), the row signatures and row keys of the new frame, the
// band search of the signatures (a matching pass searches forward only; a miss searches both ways), the
// append of the scrolling band, a whole push of a frame scrolled by a brisk wheel's step (its rows, the
// exact search, the append: what the stitcher does each pass; the frame handed over as the worker does, and
// as a view with its signatures computed at once, the same-run peer), and a preview (the newest two screens
// shrunk and PNG-encoded, at most one pass in four).
// The append also runs on the old storage, a vector reserved for the tallest capture up front, as the
// same-run baseline of the growing image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/integration/x_server.hpp"
#include "../tests/unit/scroll/synthetic_page.hpp"
#include "base/png.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_grabber.hpp"
#include "scroll/growing_buffer.hpp"
#include "scroll/preview.hpp"
#include "scroll/row_keys.hpp"
#include "scroll/row_signature.hpp"
#include "scroll/session.hpp"
#include "scroll/stitcher.hpp"

namespace {

using morvane::RgbaImage;
using morvane::test::PageContent;
using morvane::test::PageSpec;
using morvane::test::SyntheticPage;

constexpr double kIntervalMs = 50.0;
constexpr std::uint32_t kShift = 60;  // rows a pass finds scrolled: a brisk wheel at 20 passes a second
constexpr std::uint32_t kHeaderRows = 64;
constexpr std::uint32_t kFooterRows = 32;
constexpr double kPreviewShare = 50.0 / 220.0;  // previews come at most every 220 ms

struct Resolution {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};
constexpr Resolution kResolutions[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};

std::unique_ptr<morvane::test::XServer> g_server;

const SyntheticPage& page_for(const Resolution& res) {
  static std::map<std::string, std::unique_ptr<SyntheticPage>> pages;
  auto& slot = pages[res.name];
  if (!slot) {
    PageSpec spec;
    spec.width = res.width;
    spec.frame_height = res.height;
    spec.header_rows = kHeaderRows;
    spec.footer_rows = kFooterRows;
    spec.document_rows = res.height * 3;
    spec.content = PageContent::kText;
    slot = std::make_unique<SyntheticPage>(spec);
  }
  return *slot;
}

void BM_Grab(benchmark::State& state, Resolution res) {
  morvane::x11::Connection conn(g_server->display.c_str());
  morvane::x11::Grabber grabber(conn);
  RgbaImage out;
  grabber.grab(0, 0, res.width, res.height, out);  // the shared segment is made by the first grab
  for (auto _ : state) {
    grabber.grab(0, 0, res.width, res.height, out);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  if (!grabber.using_shared_memory()) state.SkipWithError("shared memory was not used");
}

void BM_Signatures(benchmark::State& state, Resolution res) {
  const RgbaImage frame = page_for(res).frame_at(kShift);
  for (auto _ : state) benchmark::DoNotOptimize(morvane::row_signatures(frame));
}

void BM_Keys(benchmark::State& state, Resolution res) {
  const RgbaImage frame = page_for(res).frame_at(kShift);
  for (auto _ : state) benchmark::DoNotOptimize(morvane::row_keys(frame));
}

// Whole pushes of frames scrolled kShift rows each, from a fresh stitcher every few frames (outside the
// timing): the rows of the frame, the exact search, the append. Each frame is first copied into the buffer
// the push reads (outside the timing), as a grab writes it just before the push. `take`: the frame is
// handed over as the session's worker does, its signatures computed only when a push needs them; else it is
// pushed as a view, with keys and signatures computed at once.
void push_loop(benchmark::State& state, Resolution res, bool take) {
  constexpr std::uint32_t kFrames = 6;
  std::vector<RgbaImage> frames;
  for (std::uint32_t i = 0; i <= kFrames; ++i) frames.push_back(page_for(res).frame_at(i * kShift));
  RgbaImage grabbed = frames[0];
  auto st = morvane::stitcher_init(frames[0]);
  std::uint32_t next = 1;
  bool all_appended = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (next > kFrames) {
      st = morvane::stitcher_init(frames[0]);
      next = 1;
    }
    grabbed.width = frames[next].width;
    grabbed.height = frames[next].height;
    grabbed.pixels.assign(frames[next].pixels.begin(), frames[next].pixels.end());
    ++next;
    state.ResumeTiming();
    const morvane::PushResult r =
        take ? morvane::stitcher_take_frame(st, grabbed) : morvane::stitcher_push_frame(st, grabbed);
    all_appended &= r == morvane::PushResult::kAppended;
  }
  if (!all_appended) state.SkipWithError("a push did not append");
}
void BM_Push(benchmark::State& state, Resolution res) { push_loop(state, res, true); }
void BM_PushViewed(benchmark::State& state, Resolution res) { push_loop(state, res, false); }

// Forward only: the pass found the page scrolled.
void BM_SearchMatch(benchmark::State& state, Resolution res) {
  const auto prev = morvane::row_signatures(page_for(res).frame_at(0));
  const auto cur = morvane::row_signatures(page_for(res).frame_at(kShift));
  morvane::OffsetResult r;
  for (auto _ : state) {
    r = morvane::find_scroll_offset(prev, cur, kHeaderRows, kFooterRows);
    benchmark::DoNotOptimize(r);
  }
  if (r.kind != morvane::OffsetResult::Kind::kMatch || r.shift != kShift) state.SkipWithError("no exact match");
}

// Forward and backward, both failing: a jump further than a screen.
void BM_SearchMiss(benchmark::State& state, Resolution res) {
  const auto prev = morvane::row_signatures(page_for(res).frame_at(0));
  const auto cur = morvane::row_signatures(page_for(res).frame_at(res.height + res.height / 10));
  for (auto _ : state) {
    benchmark::DoNotOptimize(morvane::find_scroll_offset(prev, cur, kHeaderRows, kFooterRows));
    benchmark::DoNotOptimize(morvane::find_scroll_offset(cur, prev, kHeaderRows, kFooterRows));
  }
}

// The stitcher's append while scrolling: the rows of the last append (the scrolling band) are dropped and
// taken again, with the new ones, from the newest frame. Runs from the first frame to the height limit and
// starts over (outside the timing), so the image's growth steps are in the average.
template <class Storage>
void append_loop(benchmark::State& state, Resolution res, Storage& image, std::function<Storage()> fresh) {
  const RgbaImage frame = page_for(res).frame_at(kShift);
  const std::size_t row = std::size_t{res.width} * 4;
  const std::uint32_t band = res.height - kHeaderRows - kFooterRows;
  const std::uint8_t* band_rows = frame.pixels.data() + row * kHeaderRows;
  auto restart = [&] {
    image = fresh();
    image.insert(image.end(), frame.pixels.begin(), frame.pixels.end() - row * kFooterRows);
  };
  restart();
  std::uint32_t rows = res.height - kFooterRows;
  for (auto _ : state) {
    if (rows > morvane::kScrollMaxHeightRows) {
      state.PauseTiming();
      restart();
      rows = res.height - kFooterRows;
      state.ResumeTiming();
    }
    image.resize(image.size() - row * (band - kShift));
    image.insert(image.end(), band_rows, band_rows + row * band);
    rows += kShift;
    benchmark::ClobberMemory();
  }
}

// The vector interface the loop uses, on the growing buffer.
struct GrowingStorage {
  explicit GrowingStorage(std::size_t address_bytes = 0) : buffer(address_bytes) {}
  morvane::GrowingBuffer buffer;
  std::size_t size() const { return buffer.size(); }
  std::uint8_t* end() { return buffer.end(); }
  void resize(std::size_t n) { buffer.shrink_by(buffer.size() - n); }
  template <class It>
  void insert(std::uint8_t*, It first, It last) {
    buffer.append(&*first, static_cast<std::size_t>(last - first));
  }
};

// As the stitcher makes them: address space for the height limit with room for the last push and the footer.
std::size_t reserved_bytes(Resolution res) {
  return std::size_t{res.width} * 4 * (std::size_t{morvane::kScrollMaxHeightRows} + 1 + 2 * std::size_t{res.height});
}
void BM_AppendGrowing(benchmark::State& state, Resolution res) {
  GrowingStorage image;
  append_loop<GrowingStorage>(state, res, image, [res] { return GrowingStorage(reserved_bytes(res)); });
}
void BM_AppendReserved(benchmark::State& state, Resolution res) {
  std::vector<std::uint8_t> image;
  append_loop<std::vector<std::uint8_t>>(state, res, image, [res] {
    std::vector<std::uint8_t> v;
    v.reserve(reserved_bytes(res));
    return v;
  });
}

void BM_Preview(benchmark::State& state, Resolution res) {
  const SyntheticPage& page = page_for(res);
  auto st = morvane::stitcher_init(page.frame_at(0));
  for (std::uint32_t offset = kShift; offset <= res.height; offset += kShift)
    morvane::stitcher_push_frame(st, page.frame_at(offset));
  for (auto _ : state) {
    const auto preview = morvane::scroll_preview(st);
    benchmark::DoNotOptimize(morvane::png_data_url(*preview));
  }
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        ms_[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu_ms_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  double ms(const std::string& name) const { return find(ms_, name); }
  double cpu_ms(const std::string& name) const { return find(cpu_ms_, name); }

 private:
  static double find(const std::map<std::string, double>& in, const std::string& name) {
    const auto it = in.find(name);
    return it == in.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> ms_;
  std::map<std::string, double> cpu_ms_;
};

const char* kParts[] = {"grab",   "signatures",      "search-match", "search-miss", "append",
                        "append-reserved", "preview", "keys",         "push",        "push-viewed"};

void register_all() {
  for (const Resolution& res : kResolutions) {
    const std::string r = std::string("/") + res.name;
    auto add = [&](const char* part, void (*fn)(benchmark::State&, Resolution)) {
      benchmark::RegisterBenchmark((std::string("pass-") + part + r).c_str(), fn, res)->Unit(benchmark::kMillisecond);
    };
    add(kParts[0], BM_Grab);
    add(kParts[1], BM_Signatures);
    add(kParts[2], BM_SearchMatch);
    add(kParts[3], BM_SearchMiss);
    add(kParts[4], BM_AppendGrowing);
    add(kParts[5], BM_AppendReserved);
    add(kParts[6], BM_Preview);
    add(kParts[7], BM_Keys);
    add(kParts[8], BM_Push);
    add(kParts[9], BM_PushViewed);
  }
}

void print_summary(const CollectingReporter& rep) {
  std::printf("\nOne scrolling-capture pass, wall time in ms, against the %.0f ms interval (share of it in brackets)\n",
              kIntervalMs);
  std::printf("%-6s %13s %13s %13s %13s %13s %13s %13s %13s | %15s %15s %15s | %10s\n", "size", "grab", "keys",
              "signatures", "band search", "band miss", "append", "push", "preview", "matching pass", "+ preview",
              "worst pass", "append/old");
  for (const Resolution& res : kResolutions) {
    const std::string r = std::string("/") + res.name;
    const auto get = [&](const char* part) { return rep.ms(std::string("pass-") + part + r); };
    const double grab = get("grab"), keys = get("keys"), sig = get("signatures"), search = get("search-match"),
                 miss = get("search-miss"), append = get("append"), old = get("append-reserved"),
                 push = get("push"), preview = get("preview");
    const auto cell = [](double ms) {
      static char buf[16][32];
      static int i = 0;
      char* b = buf[i++ % 16];
      std::snprintf(b, 32, "%.2f (%2.0f%%)", ms, 100.0 * ms / kIntervalMs);
      return b;
    };
    std::printf("%-6s %13s %13s %13s %13s %13s %13s %13s %13s | %15s %15s %15s | %9.2fx\n", res.name, cell(grab),
                cell(keys), cell(sig), cell(search), cell(miss), cell(append), cell(push), cell(preview), cell(push),
                cell(grab + push + preview), cell(grab + push + miss + preview), old > 0 ? append / old : 0.0);
  }
  for (const Resolution& res : kResolutions) {
    const std::string r = std::string("/") + res.name;
    const double wall = rep.ms("pass-push" + r), cpu = rep.cpu_ms("pass-push" + r);
    const double viewed = rep.cpu_ms("pass-push-viewed" + r);
    std::printf("%-6s matching pass: %.2f ms wall = %.0f%% of the interval; %.2f ms of processor time = %.0f%%; "
                "pushed as a view with its signatures: %.2f ms = %.0f%% (%.2fx)\n",
                res.name, wall, 100.0 * wall / kIntervalMs, cpu, 100.0 * cpu / kIntervalMs, viewed,
                100.0 * viewed / kIntervalMs, cpu > 0 ? viewed / cpu : 0.0);
  }
  std::printf("matching pass = one push of a frame handed over (keys, exact search, append), the work the pass "
              "adds to the grab; "
              "+ preview = grab, push and preview; worst = that with a two-way band search after a miss; "
              "previews come in at most %.0f%% of passes. append/old: the growing image against the up-front "
              "reservation, same run.\n",
              100.0 * kPreviewShare);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_server = std::make_unique<morvane::test::XServer>("3840x2160x24", false);
  register_all();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  g_server.reset();
  benchmark::Shutdown();
  return 0;
}
