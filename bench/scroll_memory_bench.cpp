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
#include "scroll/growing_buffer.hpp"
#include "scroll/session.hpp"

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

// The two storages behind one face: append, drop from the end, hand over as the saved image's pixels.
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
  std::vector<std::uint8_t> hand_over(std::size_t footer) {
    if (bytes.size() + footer > bytes.capacity()) copied += static_cast<double>(bytes.size());
    return std::move(bytes);
  }
};
struct BufferImage {
  explicit BufferImage(std::size_t address_bytes) : bytes(address_bytes) {}
  morvane::GrowingBuffer bytes;
  double copied = 0;
  void append(const std::uint8_t* p, std::size_t n) { bytes.append(p, n); }
  void drop(std::size_t n) { bytes.shrink_by(n); }
  std::vector<std::uint8_t> hand_over(std::size_t footer) { return bytes.take_vector(footer); }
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
  std::vector<std::uint8_t> pixels = image.hand_over(kRowBytes * kFooterRows);
  pixels.insert(pixels.end(), frame.end() - static_cast<std::ptrdiff_t>(kRowBytes * kFooterRows), frame.end());
  f.hand_over_ms = ms_since(t);
  f.rows = static_cast<std::uint32_t>(pixels.size() / kRowBytes);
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
              "append; hand-over: the image moved, or for the growing buffer copied, into the saved image's "
              "pixels)\n");
  return 0;
}
