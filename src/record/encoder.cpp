/*
 * Drives an ffmpeg child fed with timed raw frames. The recording thread stamps each frame and
 * offers it to a FrameQueue; a writer thread pops frames and writes the stream header and each
 * timed block into ffmpeg's stdin, while a reader thread keeps the tail of its stderr. The threads
 * share the queue, the error slot, the tail and the WriterProgress atomics through shared_ptrs.
 * finish closes the queue's sending side, waits for the writer to drain it, then waits for the
 * child, killing it when the StallWatch finds it stuck.
 */
#include "record/encoder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "base/utf8.hpp"
#include "record/frame_stream.hpp"
#include "record/i420.hpp"

namespace morvane {

// info is zeroed because with WNOHANG and no child ended waitid returns 0 and leaves si_pid 0,
// which reads as still running; WNOWAIT leaves the child for ChildProcess::wait to reap.
bool child_ended(const ChildProcess& child) {
  if (child.pid() <= 0) return true;
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid != 0;
    if (errno != EINTR) return true;  // nothing to wait for: wait() says why
  }
}

void kill_child(const ChildProcess& child) {
  if (child.pid() > 0) ::kill(child.pid(), SIGKILL);
}

StallWatch::StallWatch(pid_t pid, Clock::duration idle_limit, Clock::duration busy_limit)
    : pid_(pid), idle_limit_(idle_limit), busy_limit_(busy_limit) {}

// last_ran_ moves only when a sample differs from the previous one, so a first sample or an
// unreadable clock leaves it at construction or the last change. 12 s without headway with CPU
// time changed 3 s ago is not stuck under a 10 s idle limit; 60 s without headway is stuck
// regardless.
bool StallWatch::stuck(Clock::duration without_headway) {
  std::lock_guard<std::mutex> l(mutex_);
  const auto now = Clock::now();
  if (now - sampled_at_ >= std::chrono::milliseconds(100)) {
    sampled_at_ = now;
    // The CPU time of all its threads, to the nanosecond.
    clockid_t clock{};
    timespec used{};
    if (pid_ > 0 && ::clock_getcpuclockid(pid_, &clock) == 0 && ::clock_gettime(clock, &used) == 0) {
      const std::int64_t ns = std::int64_t{used.tv_sec} * 1'000'000'000 + used.tv_nsec;
      if (cpu_ns_ && ns != *cpu_ns_) last_ran_ = now;
      cpu_ns_ = ns;
    }
  }
  if (without_headway >= busy_limit_) return true;
  return without_headway >= idle_limit_ && now - last_ran_ >= idle_limit_;
}

FrameQueue::Offer FrameQueue::try_push(TimedFrame frame) {
  std::lock_guard<std::mutex> l(mutex_);
  // A closed end wins over a full queue; notify_all wakes a pop waiting for a frame.
  if (receiver_closed_ || sender_closed_) return Offer::kClosed;
  if (frames_.size() >= capacity_) return Offer::kFull;
  frames_.push_back(std::move(frame));
  cv_.notify_all();
  return Offer::kAccepted;
}

FrameQueue::Offer FrameQueue::push(TimedFrame frame, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> l(mutex_);
  // The wait also ends on a close or when set_capacity makes room; wait_for answers the
  // predicate's last value, false after `limit` without room.
  const bool room = cv_.wait_for(l, limit, [&] { return receiver_closed_ || sender_closed_ || frames_.size() < capacity_; });
  if (receiver_closed_ || sender_closed_) return Offer::kClosed;
  if (!room) return Offer::kFull;
  frames_.push_back(std::move(frame));
  cv_.notify_all();
  return Offer::kAccepted;
}

void FrameQueue::set_capacity(std::size_t capacity) {
  std::lock_guard<std::mutex> l(mutex_);
  capacity_ = capacity;
  cv_.notify_all();
}

std::size_t FrameQueue::capacity() {
  std::lock_guard<std::mutex> l(mutex_);
  return capacity_;
}

// 1080p I420 is 3,110,400 bytes, and 134,217,728 / 3,110,400 = 43 clamps to 16; 4K is 12,441,600
// bytes, giving 10; a size of 0 gives 16.
std::size_t start_queue_capacity(std::size_t frame_bytes) {
  const std::size_t fit = frame_bytes == 0 ? kStartQueueMaxFrames : kStartQueueBytes / frame_bytes;
  return std::clamp(fit, kSteadyQueueFrames, kStartQueueMaxFrames);
}

std::optional<TimedFrame> FrameQueue::pop() {
  std::unique_lock<std::mutex> l(mutex_);
  // After close_sender, queued frames are still handed out and nullopt comes only once empty; the
  // notify wakes a push waiting for room.
  cv_.wait(l, [&] { return !frames_.empty() || sender_closed_; });
  if (frames_.empty()) return std::nullopt;
  TimedFrame f = std::move(frames_.front());
  frames_.pop_front();
  cv_.notify_all();
  return f;
}

void FrameQueue::close_sender() {
  std::lock_guard<std::mutex> l(mutex_);
  sender_closed_ = true;
  cv_.notify_all();
}

void FrameQueue::close_receiver() {
  std::lock_guard<std::mutex> l(mutex_);
  receiver_closed_ = true;
  frames_.clear();  // frames nobody will write
  cv_.notify_all();
}

void encoder_stdin_writer_thread(std::shared_ptr<FrameQueue> queue, UniqueFd input,
                                 std::shared_ptr<ErrorSlot> error_slot, std::shared_ptr<WriterProgress> progress,
                                 FrameShape shape) {
  // Named apart from the recording thread it was started from, whose name a new thread inherits.
  pthread_setname_np(pthread_self(), "encoder-writer");
  // A dead encoder must fail the write with EPIPE, not end the process, whatever the process-wide
  // disposition of SIGPIPE is; a signal left pending here is dropped with the thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  auto fail = [&](int err) {
    // A negative answer from write_all is a short write, a positive one an errno; the loop ends on
    // the first failure, so only one is stored.
    const std::string cause = err < 0 ? "failed to write whole buffer" : errno_text(err);
    if (auto slot = error_slot->lock_unless_poisoned()) **slot = "ffmpeg pipe write failed: " + cause;
  };
  // The header goes out at once: ffmpeg reads it while the first frame is being grabbed.
  const auto write_timed = [&](const void* data, std::size_t size) {
    // Brackets each write so Encoder::stuck can time a write ffmpeg does not take.
    progress->writing_since = std::chrono::steady_clock::now().time_since_epoch().count();
    const int e = write_all(input.get(), data, size);
    progress->writing_since = 0;
    return e;
  };
  const std::vector<std::uint8_t> header = frame_stream_header(shape.width, shape.height, shape.fps);
  int err = write_timed(header.data(), header.size());
  if (err != 0) fail(err);
  else progress->header_sent = true;
  // Each frame goes out as its block header, then its bytes; a failed header write skips the loop
  // entirely.
  while (err == 0) {
    auto frame = queue->pop();
    if (!frame) break;
    const auto& bytes = *frame->pixels;
    const std::vector<std::uint8_t> block = frame_stream_block_header(frame->at, bytes.size());
    err = write_timed(block.data(), block.size());
    if (err == 0) err = write_timed(bytes.data(), bytes.size());
    if (err != 0) fail(err);
    else if (progress->first_frame_written.load() == 0)
      progress->first_frame_written = std::chrono::steady_clock::now().time_since_epoch().count();
  }
  // Closing the receiving side makes later offers answer kClosed; done is set last, so finish sees
  // it only after this end of the pipe is closed.
  queue->close_receiver();
  input.reset();  // end of input for the encoder
  progress->done = true;
}

void encoder_stderr_reader_thread(UniqueFd error_output, std::shared_ptr<ErrorTail> tail,
                                  std::shared_ptr<WriterProgress> progress) {
  pthread_setname_np(pthread_self(), "encoder-errors");
  std::string text;
  utf8::LossyDecoder decoder;
  char buf[kErrorReadChunk];
  for (;;) {
    const long n = read_some(error_output.get(), buf, sizeof buf);
    if (n <= 0) break;  // end of output, or a read error: both end reading
    // Counted before trimming, so finish sees output as headway even once the tail is full.
    progress->error_bytes += static_cast<std::uint64_t>(n);
    decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), text);
    // Trimming after every chunk bounds the text to about the tail; finish flushes a sequence cut
    // at the output's end.
    utf8::keep_tail(text, kErrorTailBytes);
  }
  decoder.finish(text);
  utf8::keep_tail(text, kErrorTailBytes);
  if (auto slot = tail->lock_unless_poisoned()) **slot = std::move(text);
  error_output.reset();
}

std::string encoder_failure_text(std::string_view error, std::string_view tail) {
  return std::string(error) + "\n" + std::string(tail);
}

std::string encoder_exit_text(const ExitStatus& status, std::string_view tail) {
  return encoder_failure_text("ffmpeg exited with " + status.describe(), tail);
}

std::unique_ptr<Encoder> Encoder::start(const std::string& ffmpeg, const std::vector<std::string>& args,
                                        FrameShape shape, std::filesystem::path output) {
  std::optional<ChildProcess> child;
  try {
    child.emplace(ChildProcess::spawn({ffmpeg, args, ChildInput::kPipe, ChildErrorOutput::kPipe}));
  } catch (const ProcessError& e) {
    throw std::runtime_error("failed to start ffmpeg (" + ffmpeg + "): " + e.what());
  }
  UniqueFd input = child->take_input();
  UniqueFd error_output = child->take_error_output();
  std::unique_ptr<Encoder> enc(new Encoder(std::move(*child)));
  enc->output_ = std::move(output);
  if (!input.valid()) throw std::runtime_error("no ffmpeg stdin");
  enc->queue_->set_capacity(start_queue_capacity(i420_layout(shape.width, shape.height).bytes));
  enc->header_bytes_ = frame_stream_header(shape.width, shape.height, shape.fps).size();
  // A close-on-exec duplicate numbered from 3 lets wait_until_reading query the pipe; when the dup
  // fails, that wait answers false at once.
  if (const int watch = ::fcntl(input.get(), F_DUPFD_CLOEXEC, 3); watch >= 0) enc->watch_input_ = UniqueFd(watch);
  enc->writer_ = std::thread(encoder_stdin_writer_thread, enc->queue_, std::move(input), enc->write_error_,
                             enc->progress_, shape);
  if (error_output.valid())
    enc->reader_ = std::thread(encoder_stderr_reader_thread, std::move(error_output), enc->tail_, enc->progress_);
  return enc;
}

Encoder::~Encoder() {
  if (finished_) return;
  try {
    (void)finish();
  } catch (const std::exception&) {
    // An abandoned encoder: its child is killed and reaped by ChildProcess.
  }
}

TimedFrame Encoder::stamp(Frame frame, std::chrono::steady_clock::time_point grabbed_at) const {
  // The first accepted frame is time 0, so a first frame is stamped 0 against itself, which passes
  // last_at_'s initial −1 µs. After 40,000 µs, a frame computed at 39,990 µs gets 40,001 µs.
  const auto origin = first_frame_at_.value_or(grabbed_at);
  auto at = std::chrono::duration_cast<std::chrono::microseconds>(grabbed_at - origin);
  // Two frames at one instant, or a clock read out of order, would give ffmpeg a timestamp going back.
  if (at <= last_at_) at = last_at_ + std::chrono::microseconds(1);
  return TimedFrame{std::move(frame), at};
}

// Only accepted frames set time 0 or raise the floor for later stamps; a dropped frame leaves both
// alone.
void Encoder::accepted(std::chrono::microseconds at, std::chrono::steady_clock::time_point grabbed_at) {
  if (!first_frame_at_) first_frame_at_ = grabbed_at;
  last_at_ = at;
}

void Encoder::end_start_allowance(std::chrono::steady_clock::time_point grabbed_at) {
  // Once a frame arrives kStartQueueWindow after the first, capacity falls to two; frames already
  // queued stay.
  if (!starting_ || !first_frame_at_ || grabbed_at - *first_frame_at_ < kStartQueueWindow) return;
  starting_ = false;
  queue_->set_capacity(kSteadyQueueFrames);
}

FrameQueue::Offer Encoder::offer(Frame frame, std::chrono::steady_clock::time_point grabbed_at) {
  std::lock_guard<std::mutex> l(first_frame_mutex_);
  end_start_allowance(grabbed_at);
  TimedFrame timed = stamp(std::move(frame), grabbed_at);
  const auto at = timed.at;
  const auto r = queue_->try_push(std::move(timed));
  if (r == FrameQueue::Offer::kAccepted) accepted(at, grabbed_at);
  return r;
}

FrameQueue::Offer Encoder::push(Frame frame, std::chrono::steady_clock::time_point grabbed_at) {
  TimedFrame timed;
  {
    std::lock_guard<std::mutex> l(first_frame_mutex_);
    end_start_allowance(grabbed_at);
    timed = stamp(std::move(frame), grabbed_at);
  }
  const auto at = timed.at;
  // Stamping and acceptance in two lock spans hold because frames come from one thread.
  const auto r = queue_->push(std::move(timed), kEncoderStallLimit);  // waits without the lock
  std::lock_guard<std::mutex> l(first_frame_mutex_);
  if (r == FrameQueue::Offer::kAccepted) accepted(at, grabbed_at);
  return r;
}

std::string Encoder::closed_text() const {
  if (auto slot = write_error_->lock_unless_poisoned(); slot && **slot) return ***slot;
  return "ffmpeg pipe closed unexpectedly";
}

std::optional<std::string> Encoder::write_error() const {
  if (auto slot = write_error_->lock_unless_poisoned()) return **slot;
  return std::nullopt;
}

std::optional<std::chrono::steady_clock::time_point> Encoder::first_frame_at() const {
  std::lock_guard<std::mutex> l(first_frame_mutex_);
  return first_frame_at_;
}

std::optional<std::chrono::steady_clock::time_point> Encoder::first_frame_written_at() const {
  const std::int64_t ticks = progress_->first_frame_written.load();
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

bool Encoder::wait_until_reading(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  bool reading = false;
  // Every 1 ms, once the header is sent, FIONREAD on the write end gives the bytes not yet read,
  // and fewer than the header's length means ffmpeg began reading. A failed ioctl, a pipe without
  // a reader, a stored write error or the limit ends the wait with false.
  while (watch_input_.valid()) {
    if (progress_->header_sent.load()) {
      int unread = 0;
      if (::ioctl(watch_input_.get(), FIONREAD, &unread) != 0) break;
      if (static_cast<std::size_t>(unread) < header_bytes_) {
        reading = true;
        break;
      }
    }
    pollfd gone{watch_input_.get(), 0, 0};  // a write end reports POLLERR once no reader is left
    if (::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLERR | POLLHUP)) != 0) break;
    if (write_error()) break;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  watch_input_.reset();
  return reading;
}

bool Encoder::stuck() const {
  const std::int64_t since = progress_->writing_since.load();
  // Outside a write the writer waits for frames and is never stuck; inside one, the write's
  // duration is the time without headway.
  if (since == 0) return false;
  const auto began = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since));
  return stall_->stuck(std::chrono::steady_clock::now() - began);
}

Encoder::Result Encoder::finish(const std::function<void()>& stop_audio) {
  // Set first, so the destructor does not finish again even after a throw; closing the watch lets
  // the input end.
  finished_ = true;
  watch_input_.reset();
  if (stop_audio) stop_audio();
  queue_->close_sender();
  Result out;
  const auto began = std::chrono::steady_clock::now();
  // The writer ends once what is queued is written; one write that makes no headway means ffmpeg takes
  // nothing, and only its end frees the writer.
  constexpr auto kPoll = std::chrono::milliseconds(20);
  while (!progress_->done.load()) {
    if (stuck()) {
      // With the child gone, the blocked write fails with EPIPE, so the writer ends and the join
      // below returns.
      kill_child(child_);
      out.killed_stuck = true;
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (writer_.joinable()) writer_.join();
  const auto written = std::chrono::steady_clock::now();
  out.queue_written = written - began;
  try {
    // Once its input has ended ffmpeg drains its encoder and writes the rest: the file grows, or its
    // progress lines come, until it exits.
    std::uint64_t seen = 0;
    auto last_sign = std::chrono::steady_clock::now();
    for (;;) {
      if (child_ended(child_)) {
        out.status = child_.wait(&out.usage);
        out.encoder_ended = std::chrono::steady_clock::now() - written;
        break;
      }
      std::error_code ec;
      // After the input ends, headway is growth in stderr bytes plus output file size; the same
      // StallWatch judges the stillness, and the child is killed at most once, the loop then
      // waiting for its end.
      const std::uint64_t sign = progress_->error_bytes.load() +
                                 (output_.empty() ? 0 : static_cast<std::uint64_t>(std::filesystem::file_size(output_, ec)));
      const auto now = std::chrono::steady_clock::now();
      if (sign != seen) {
        seen = sign;
        last_sign = now;
      } else if (!out.killed_stuck && stall_->stuck(now - last_sign)) {
        kill_child(child_);
        out.killed_stuck = true;
      }
      std::this_thread::sleep_for(kPoll);
    }
  } catch (const ProcessError& e) {
    if (reader_.joinable()) reader_.detach();  // it holds only its pipe and the shared tail
    throw std::runtime_error(std::string("ffmpeg wait failed: ") + e.what());
  }
  if (reader_.joinable()) reader_.join();
  // A poisoned slot leaves the tail empty and the write error unset.
  if (auto slot = tail_->lock_unless_poisoned()) out.error_tail = **slot;
  if (auto slot = write_error_->lock_unless_poisoned()) out.write_error = **slot;
  return out;
}

}  // namespace morvane
