// How long the X server keeps an ordinary client waiting: asks it a trivial question (GetInputFocus, one
// round trip) every millisecond and times each answer, from the start until stdin (a pipe, FIFO or
// terminal) closes or SIGTERM/SIGINT arrives. A wait still open at the stop counts with its length so far, so a server that never answers
// again is reported, not hidden.
// Usage: x_wait_probe [--threshold-ms N] [--ready-file PATH]
//   --threshold-ms  the wait counted as too long (default 30: a frozen desktop)
//   --ready-file    created once the first answer came back, so a caller can start its work after it
// Prints one line on stdout, then exits 0 (1: no display, 2: bad arguments):
//   x_wait max_ms=<longest wait> over=<waits longer than the threshold> threshold_ms=<N> requests=<answers>
//          mean_ms=<mean wait> duration_ms=<start to stop> max_at_ms=<start of the longest wait, ms after
//          the start> timer_late_max_ms=<the probe's own largest oversleep: a figure near the longest wait
//          says the machine, not the server, held it> start_mono_ms=<the start on CLOCK_MONOTONIC, the clock
//          of the app's MORVANE_TRACE lines> long=<at:wait,... for the first 32 waits over the threshold,
//          ms after the start, or "-">
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kIntervalNs = 1'000'000;
constexpr std::size_t kLongWaitsListed = 32;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

struct LongWait {
  std::int64_t at_ns = 0;  // since the start
  std::int64_t wait_ns = 0;
};

struct Stats {
  std::mutex mutex;
  std::int64_t max_ns = 0;
  std::int64_t max_at_ns = 0;
  std::int64_t sum_ns = 0;
  std::uint64_t requests = 0;
  std::uint64_t over = 0;
  std::int64_t timer_late_max_ns = 0;
  std::vector<LongWait> long_waits;
};

struct Probe {
  std::int64_t start_ns = 0;
  std::int64_t threshold_ns = 30'000'000;
  std::atomic<std::int64_t> in_flight_since{0};  // 0: no request waiting
  Stats stats;
};

void count_wait(Probe& p, std::int64_t sent_ns, std::int64_t wait_ns, bool answered) {
  std::lock_guard lock(p.stats.mutex);
  Stats& s = p.stats;
  if (answered) {
    ++s.requests;
    s.sum_ns += wait_ns;
  }
  if (wait_ns > s.max_ns) {
    s.max_ns = wait_ns;
    s.max_at_ns = sent_ns - p.start_ns;
  }
  if (wait_ns > p.threshold_ns) {
    ++s.over;
    if (s.long_waits.size() < kLongWaitsListed) s.long_waits.push_back({sent_ns - p.start_ns, wait_ns});
  }
}

// Runs until the process exits: the main thread prints and leaves without joining it, since a server that
// holds the reply would hold a join too.
void ask_forever(xcb_connection_t* c, Probe& p, const char* ready_file) {
  std::int64_t deadline = now_ns();
  bool first = true;
  for (;;) {
    deadline += kIntervalNs;
    const std::int64_t before_sleep = now_ns();
    if (deadline > before_sleep) {
      timespec ts{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
      }
      const std::int64_t late = now_ns() - deadline;
      std::lock_guard lock(p.stats.mutex);
      p.stats.timer_late_max_ns = std::max(p.stats.timer_late_max_ns, late);
    } else {
      deadline = before_sleep;  // after a long wait, ask at once and keep the pace from here
    }
    const std::int64_t sent = now_ns();
    p.in_flight_since.store(sent);
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const std::int64_t answered = now_ns();
    p.in_flight_since.store(0);
    if (!reply) {
      std::fprintf(stderr, "x_wait_probe: the X connection failed\n");
      return;
    }
    std::free(reply);
    count_wait(p, sent, answered - sent, true);
    if (first && ready_file) {
      const int fd = ::open(ready_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::close(fd);
    }
    first = false;
  }
}

volatile sig_atomic_t stop_signal = 0;
void on_stop_signal(int) { stop_signal = 1; }

// A pipe, FIFO or terminal on stdin is watched for its end; anything else (a shell gives a background job
// /dev/null) leaves the stop to a signal.
bool stdin_watched() {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(STDIN_FILENO);
}

// Blocks until stdin reaches its end or a stop signal arrives.
void wait_for_stop() {
  sigset_t none;
  sigemptyset(&none);
  const bool watch = stdin_watched();
  while (!stop_signal) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&fd, watch ? 1 : 0, nullptr, &none);
    if (n < 0) continue;  // EINTR: the flag is checked above
    if (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      char buf[256];
      const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got <= 0) return;
    }
  }
}

int usage() {
  std::fprintf(stderr, "usage: x_wait_probe [--threshold-ms N] [--ready-file PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Probe p;
  const char* ready_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threshold-ms" && i + 1 < argc) {
      char* end = nullptr;
      const double v = std::strtod(argv[++i], &end);
      if (!end || *end != '\0' || !(v > 0)) return usage();
      p.threshold_ns = static_cast<std::int64_t>(v * 1e6);
    } else if (arg == "--ready-file" && i + 1 < argc) {
      ready_file = argv[++i];
    } else {
      return usage();
    }
  }

  // Stop signals are taken by the waiting main thread only.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    std::fprintf(stderr, "x_wait_probe: cannot open the display %s\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
    return 1;
  }
  p.start_ns = now_ns();
  std::thread([c, &p, ready_file] { ask_forever(c, p, ready_file); }).detach();

  wait_for_stop();
  const std::int64_t stop = now_ns();
  if (const std::int64_t since = p.in_flight_since.load(); since != 0) count_wait(p, since, stop - since, false);

  std::lock_guard lock(p.stats.mutex);
  const Stats& s = p.stats;
  std::string long_list;
  for (const LongWait& w : s.long_waits) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%.1f:%.1f", long_list.empty() ? "" : ",", ms(w.at_ns), ms(w.wait_ns));
    long_list += item;
  }
  std::printf(
      "x_wait max_ms=%.1f over=%llu threshold_ms=%.1f requests=%llu mean_ms=%.3f duration_ms=%.0f max_at_ms=%.1f "
      "timer_late_max_ms=%.1f start_mono_ms=%.1f long=%s\n",
      ms(s.max_ns), static_cast<unsigned long long>(s.over), ms(p.threshold_ns),
      static_cast<unsigned long long>(s.requests), s.requests ? ms(s.sum_ns) / static_cast<double>(s.requests) : 0.0,
      ms(stop - p.start_ns), ms(s.max_at_ns), ms(s.timer_late_max_ns), ms(p.start_ns),
      long_list.empty() ? "-" : long_list.c_str());
  std::fflush(stdout);
  _exit(0);
}
