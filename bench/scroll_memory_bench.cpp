// Memory of the stitched image over a whole scrolling capture of a 4K-wide region (3840 x 2160 frames,
// 60 rows a pass, to the 29,999-row limit), for three ways of storing it, each in a fresh child process:
//   reserved  - a vector reserved for the tallest capture up front (the old way): no copies, but ~530 MB
//               asked for at the start, which a strict-overcommit system refuses;
//   doubling  - a plain vector grown by doubling: asks only as it grows, but copies the image at every step;
//   growing   - the GrowingBuffer as the stitcher uses it: address space reserved (not committed) for the
//               tallest capture, committed in steps as it grows; nothing moves or is copied;
//   remapping - the GrowingBuffer without a reservation (where an address-space limit refuses it): grown
//               by mremap, which moves page tables instead of bytes.
// Per variant: memory asked for (peak of the committed memory over the start), peak resident set, bytes
// first touched (minor faults), bytes of stitched rows copied while growing, time per append, time to hand
// the image over for saving, and whether a 150 MB capture fits under an address-space limit of 300 MB.
//
// Then the save of a finished capture at 5,000 rows and at the limit, again each in a fresh process: the
// stitcher's hand-over (stitcher_finish) and the encode the save does (the PNG and the thumbnail's PNG), with
// the extra resident memory each step takes over the image already held; the baseline is the same encode of
// an image that owns its pixels, in the same run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "../tests/unit/scroll/synthetic_page.hpp"
#include "base/png.hpp"
#include "capture/register.hpp"
#include "scroll/growing_buffer.hpp"
#include "scroll/session.hpp"
#include "scroll/stitcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kFrameRows = 2160;
constexpr std::uint32_t kHeaderRows = 64;
constexpr std::uint32_t kFooterRows = 32;
constexpr std::uint32_t kShift = 60;
constexpr std::size_t kRowBytes = std::size_t{kWidth} * 4;
constexpr std::size_t kLimitHeadroom = std::size_t{300} << 20;
constexpr std::uint32_t kLimitedRows = 10'000;  // 154 MB of stitched rows
constexpr std::uint32_t kEarlyRows = 5'000;     // a capture of a few screens

enum class Variant { kReserved = 1, kDoubling, kGrowing, kRemapping };
const char* name_of(Variant v) {
  switch (v) {
    case Variant::kReserved:
      return "reserved";
    case Variant::kDoubling:
      return "doubling";
    case Variant::kGrowing:
      return "growing";
    case Variant::kRemapping:
      return "remapping";
  }
  return "?";
}

struct Figures {
  bool ok = false;
  double asked_mb = 0;
  double asked_early_mb = 0;  // when the image passed kEarlyRows
  double peak_rss_mb = 0;
  double touched_mb = 0;
  double copied_mb = 0;
  double append_mean_ms = 0;
  double append_max_ms = 0;
  double hand_over_ms = 0;
  std::uint32_t rows = 0;
  std::uint32_t appends = 0;
};

std::size_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n + 1));
  return 0;
}
// Memory the system has promised the process: the sizes of its accountable mappings (flag "ac"), which a
// strict-overcommit system counts against its limit. Address space merely reserved is not among them.
std::size_t committed_bytes() {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  std::size_t size_kb = 0, total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Size:", 0) == 0) {
      size_kb = std::stoull(line.substr(5));
    } else if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" ac ") != std::string::npos) {
      total += size_kb * 1024;
    }
  }
  return total;
}
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
double mb(double bytes) { return bytes / 1e6; }
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The two storages behind one face: append, drop from the end. The save reads the image where it lies.
struct VectorImage {
  std::vector<std::uint8_t> bytes;
  double copied = 0;
  void append(const std::uint8_t* p, std::size_t n) {
    if (bytes.size() + n > bytes.capacity()) {
      copied += static_cast<double>(bytes.size());
      bytes.reserve(std::max(bytes.size() + n, bytes.capacity() * 2));
    }
    bytes.insert(bytes.end(), p, p + n);
  }
  void drop(std::size_t n) { bytes.resize(bytes.size() - n); }
};
struct BufferImage {
  explicit BufferImage(std::size_t address_bytes) : bytes(address_bytes) {}
  morvane::GrowingBuffer bytes;
  double copied = 0;
  void append(const std::uint8_t* p, std::size_t n) { bytes.append(p, n); }
  void drop(std::size_t n) { bytes.shrink_by(n); }
};

// The stitcher's appends while scrolling (the band of the last append dropped and taken again with the new
// rows), to `limit_rows`, then the image with its footer as the save receives it.
template <class Image>
Figures stitch(Image& image, const std::vector<std::uint8_t>& frame, std::uint32_t limit_rows,
               std::size_t reserve_bytes) {
  Figures f;
  const std::size_t rss0 = status_kb("VmRSS:") * 1024, vm0 = committed_bytes();
  const long faults0 = minor_faults();
  std::size_t vm_peak = vm0;
  if constexpr (std::is_same_v<Image, VectorImage>) {
    if (reserve_bytes) image.bytes.reserve(reserve_bytes);
  }
  const std::uint32_t band = kFrameRows - kHeaderRows - kFooterRows;
  const std::uint8_t* band_rows = frame.data() + kRowBytes * kHeaderRows;
  image.append(frame.data(), kRowBytes * (kFrameRows - kFooterRows));
  std::uint32_t rows = kFrameRows - kFooterRows;
  double total_ms = 0;
  while (rows <= limit_rows) {
    const Clock::time_point t = Clock::now();
    image.drop(kRowBytes * (band - kShift));
    image.append(band_rows, kRowBytes * band);
    const double ms = ms_since(t);
    total_ms += ms;
    f.append_max_ms = std::max(f.append_max_ms, ms);
    rows += kShift;
    ++f.appends;
    vm_peak = std::max(vm_peak, committed_bytes());
    if (f.asked_early_mb == 0 && rows >= kEarlyRows) f.asked_early_mb = mb(static_cast<double>(vm_peak - vm0));
  }
  const Clock::time_point t = Clock::now();
  image.append(frame.data() + frame.size() - kRowBytes * kFooterRows, kRowBytes * kFooterRows);
  f.hand_over_ms = ms_since(t);
  f.rows = static_cast<std::uint32_t>(image.bytes.size() / kRowBytes);
  f.append_mean_ms = total_ms / f.appends;
  f.asked_mb = mb(static_cast<double>(vm_peak - vm0));
  f.peak_rss_mb = mb(static_cast<double>(status_kb("VmHWM:") * 1024 - rss0));
  f.touched_mb = mb(static_cast<double>(minor_faults() - faults0) * static_cast<double>(sysconf(_SC_PAGESIZE)));
  f.copied_mb = mb(image.copied);
  f.ok = true;
  return f;
}

Figures run_variant(Variant v, const std::vector<std::uint8_t>& frame, std::uint32_t limit_rows) {
  const std::size_t reserve =
      v == Variant::kReserved ? kRowBytes * (std::size_t{morvane::kScrollMaxHeightRows} + 1 + 2 * kFrameRows) : 0;
  try {
    if (v == Variant::kGrowing || v == Variant::kRemapping) {
      // As the stitcher reserves: the height limit's rows with room for the last push and the footer.
      BufferImage image(v == Variant::kGrowing ? kRowBytes * (32'768 + 2 * std::size_t{kFrameRows}) : 0);
      return stitch(image, frame, limit_rows, 0);
    }
    VectorImage image;
    return stitch(image, frame, limit_rows, reserve);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

// Runs one variant in a child of its own, so the peak resident set and the faults are its alone.
Figures in_child(Variant v, const std::vector<std::uint8_t>& frame, std::uint32_t limit_rows, bool limited) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (limited) {
      const rlimit limit{status_kb("VmSize:") * 1024 + kLimitHeadroom, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
    }
    const Figures f = run_variant(v, frame, limit_rows);
    (void)!write(fds[1], &f, sizeof f);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

struct SaveFigures {
  bool ok = false;
  double hand_over_ms = 0;
  double hand_over_extra_mb = 0;  // resident memory the hand-over added at its peak
  double encode_ms = 0;
  double encode_extra_mb = 0;
  double image_mb = 0;
  std::size_t png_bytes = 0;
};

// Starts a new peak of the resident set (VmHWM) at the current size.
void reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
double extra_peak_mb(std::size_t rss_before) {
  return mb(static_cast<double>(status_kb("VmHWM:") * 1024) - static_cast<double>(rss_before));
}

// `rows` rows of the page's document, header first, as the stitcher would hold them.
template <class Append>
void fill_rows(const std::vector<std::uint8_t>& frame, std::uint32_t rows, Append append) {
  const std::uint32_t content = kFrameRows - kHeaderRows - kFooterRows;
  append(frame.data(), kRowBytes * kHeaderRows);
  for (std::uint32_t done = kHeaderRows; done < rows;) {
    const std::uint32_t n = std::min(content, rows - done);
    append(frame.data() + kRowBytes * kHeaderRows, kRowBytes * n);
    done += n;
  }
}

void encode_as_saved(const morvane::RgbaView& image, SaveFigures& f) {
  const std::size_t rss0 = status_kb("VmRSS:") * 1024;
  reset_peak_rss();
  const Clock::time_point t = Clock::now();
  const std::vector<std::uint8_t> png = morvane::encode_png(image);
  const std::vector<std::uint8_t> thumb = morvane::thumbnail_png(image);
  f.encode_ms = ms_since(t);
  f.encode_extra_mb = extra_peak_mb(rss0);
  f.png_bytes = png.size() + thumb.size();
}

// A finished capture of `rows` rows (footer included) saved from the stitcher.
SaveFigures save_stitched(const std::vector<std::uint8_t>& frame, std::uint32_t rows) {
  SaveFigures f;
  morvane::ScrollStitcher st;
  st.image = morvane::GrowingBuffer(kRowBytes * (32'768 + 2 * std::size_t{kFrameRows}));
  fill_rows(frame, rows - kFooterRows, [&](const std::uint8_t* p, std::size_t n) { st.image.append(p, n); });
  st.width = kWidth;
  st.height = rows - kFooterRows;
  st.first_frame_height = kFrameRows;
  st.footer_rows = kFooterRows;
  st.footer_pixels.assign(frame.end() - static_cast<std::ptrdiff_t>(kRowBytes * kFooterRows), frame.end());
  f.image_mb = mb(static_cast<double>(kRowBytes) * rows);

  const std::size_t rss0 = status_kb("VmRSS:") * 1024;
  reset_peak_rss();
  const Clock::time_point t = Clock::now();
  const auto image = morvane::stitcher_finish(std::move(st));
  f.hand_over_ms = ms_since(t);
  f.hand_over_extra_mb = extra_peak_mb(rss0);
  encode_as_saved(image.view(), f);
  f.ok = true;
  return f;
}

// The baseline: the same rows in an image that owns them.
SaveFigures save_owned(const std::vector<std::uint8_t>& frame, std::uint32_t rows) {
  SaveFigures f;
  morvane::RgbaImage image{kWidth, rows, {}};
  image.pixels.reserve(kRowBytes * rows);
  fill_rows(frame, rows - kFooterRows,
            [&](const std::uint8_t* p, std::size_t n) { image.pixels.insert(image.pixels.end(), p, p + n); });
  image.pixels.insert(image.pixels.end(), frame.end() - static_cast<std::ptrdiff_t>(kRowBytes * kFooterRows),
                      frame.end());
  f.image_mb = mb(static_cast<double>(image.pixels.size()));
  encode_as_saved(image, f);
  f.ok = true;
  return f;
}

template <class Run>
SaveFigures save_in_child(Run run) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    SaveFigures f;
    try {
      f = run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "save failed: %s\n", e.what());
    }
    (void)!write(fds[1], &f, sizeof f);
    _exit(0);
  }
  close(fds[1]);
  SaveFigures f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

void save_table(const std::vector<std::uint8_t>& frame) {
  std::printf("\nSaving a finished capture (%u wide): the stitcher's hand-over, then the PNG and thumbnail encode; "
              "each in a fresh process\n",
              kWidth);
  std::printf("%7s %9s %-8s %12s %12s %11s %12s  %s\n", "rows", "image MB", "from", "hand-over", "+RSS", "encode",
              "+RSS", "against the owned image's encode (same run)");
  for (std::uint32_t rows : {kEarlyRows, morvane::kScrollMaxHeightRows}) {
    const SaveFigures owned = save_in_child([&] { return save_owned(frame, rows); });
    const SaveFigures stitched = save_in_child([&] { return save_stitched(frame, rows); });
    auto print = [&](const char* from, const SaveFigures& f) {
      if (!f.ok) {
        std::printf("%7u %9s %-8s failed\n", rows, "", from);
        return false;
      }
      std::printf("%7u %9.0f %-8s %10.1fms %10.0fMB %9.0fms %10.0fMB", rows, f.image_mb, from, f.hand_over_ms,
                  f.hand_over_extra_mb, f.encode_ms, f.encode_extra_mb);
      return true;
    };
    if (print("owned", owned)) std::printf("\n");
    if (print("stitcher", stitched) && owned.ok)
      std::printf("  hand-over %.3fx the encode's time, %.2fx the image in extra memory; encode %.2fx in time, "
                  "%.2fx in extra memory",
                  stitched.hand_over_ms / owned.encode_ms, stitched.hand_over_extra_mb / stitched.image_mb,
                  stitched.encode_ms / owned.encode_ms, stitched.encode_extra_mb / owned.encode_extra_mb);
    std::printf("\n");
  }
  std::printf("(+RSS: the resident set's peak during the step over its size before it, from VmHWM reset through "
              "/proc/self/clear_refs)\n");
}

}  // namespace

int main() {
  morvane::test::PageSpec spec;
  spec.width = kWidth;
  spec.frame_height = kFrameRows;
  spec.header_rows = kHeaderRows;
  spec.footer_rows = kFooterRows;
  spec.document_rows = kFrameRows * 2;
  spec.content = morvane::test::PageContent::kText;
  const std::vector<std::uint8_t> frame = morvane::test::SyntheticPage(spec).frame_at(kShift).pixels;

  std::printf("Stitched image of a %ux%u-frame scrolling capture, %u rows a pass, to the %u-row limit; each in a "
              "fresh process\n",
              kWidth, kFrameRows, kShift, morvane::kScrollMaxHeightRows);
  std::printf("%-9s %7s %9s %9s %10s %10s %10s %11s %11s %11s  %s\n", "storage", "rows", "asked MB", "at 5,000",
              "peak RSS", "touched",
              "copied MB", "append avg", "append max", "hand-over", "10,000 rows under a 300 MB address limit");
  Figures all[4];
  for (Variant v : {Variant::kReserved, Variant::kDoubling, Variant::kGrowing, Variant::kRemapping}) {
    const Figures f = in_child(v, frame, morvane::kScrollMaxHeightRows, false);
    const Figures limited = in_child(v, frame, kLimitedRows, true);
    all[static_cast<int>(v) - 1] = f;
    if (!f.ok) {
      std::printf("%-9s failed\n", name_of(v));
      continue;
    }
    std::printf("%-9s %7u %9.0f %9.0f %8.0fMB %8.0fMB %10.0f %9.3fms %9.2fms %9.1fms  %s\n", name_of(v), f.rows,
                f.asked_mb, f.asked_early_mb, f.peak_rss_mb, f.touched_mb, f.copied_mb, f.append_mean_ms, f.append_max_ms, f.hand_over_ms,
                limited.ok ? "fits" : "refused");
  }
  const Figures& reserved = all[0];
  std::printf("against reserved (same run):");
  for (Variant v : {Variant::kDoubling, Variant::kGrowing, Variant::kRemapping}) {
    const Figures& f = all[static_cast<int>(v) - 1];
    if (!f.ok || !reserved.ok) continue;
    std::printf("  %s: asked %.2fx (at 5,000 rows %.2fx), peak RSS %.2fx, touched %.2fx, append avg %.2fx;",
                name_of(v), f.asked_mb / reserved.asked_mb, f.asked_early_mb / reserved.asked_early_mb, f.peak_rss_mb / reserved.peak_rss_mb,
                f.touched_mb / reserved.touched_mb, f.append_mean_ms / reserved.append_mean_ms);
  }
  std::printf("\n(asked: the committed memory (accountable mappings in /proc/self/smaps), sampled after every "
              "append; hand-over: the footer appended, after which the save reads the image in place)\n");
  save_table(frame);
  return 0;
}
