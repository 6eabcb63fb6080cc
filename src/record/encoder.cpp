#include "record/encoder.hpp"

#include <pthread.h>
#include <signal.h>

#include <stdexcept>

#include "base/utf8.hpp"

namespace morvane {

FrameQueue::Offer FrameQueue::try_push(Frame frame) {
  std::lock_guard<std::mutex> l(mutex_);
  if (receiver_closed_ || sender_closed_) return Offer::kClosed;
  if (frames_.size() >= capacity_) return Offer::kFull;
  frames_.push_back(std::move(frame));
  cv_.notify_all();
  return Offer::kAccepted;
}

FrameQueue::Offer FrameQueue::push(Frame frame) {
  std::unique_lock<std::mutex> l(mutex_);
  cv_.wait(l, [&] { return receiver_closed_ || sender_closed_ || frames_.size() < capacity_; });
  if (receiver_closed_ || sender_closed_) return Offer::kClosed;
  frames_.push_back(std::move(frame));
  cv_.notify_all();
  return Offer::kAccepted;
}

std::optional<Frame> FrameQueue::pop() {
  std::unique_lock<std::mutex> l(mutex_);
  cv_.wait(l, [&] { return !frames_.empty() || sender_closed_; });
  if (frames_.empty()) return std::nullopt;
  Frame f = std::move(frames_.front());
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
                                 std::shared_ptr<ErrorSlot> error_slot, std::shared_ptr<InstantSlot> first_write) {
  // A dead encoder must fail the write with EPIPE, not end the process, whatever the process-wide
  // disposition of SIGPIPE is; a signal left pending here is dropped with the thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  while (auto frame = queue->pop()) {
    const auto& bytes = **frame;
    const int err = write_all(input.get(), bytes.data(), bytes.size());
    if (err != 0) {
      const std::string cause = err < 0 ? "failed to write whole buffer" : errno_text(err);
      if (auto slot = error_slot->lock_unless_poisoned()) **slot = "ffmpeg pipe write failed: " + cause;
      break;
    }
    if (first_write) {
      const auto now = std::chrono::steady_clock::now();
      if (auto slot = first_write->lock_unless_poisoned(); slot && !**slot) **slot = now;
      first_write.reset();  // only the first write counts
    }
  }
  queue->close_receiver();
  input.reset();  // end of input for the encoder
}

void encoder_stderr_reader_thread(UniqueFd error_output, std::shared_ptr<ErrorTail> tail) {
  std::string text;
  utf8::LossyDecoder decoder;
  char buf[kErrorReadChunk];
  for (;;) {
    const long n = read_some(error_output.get(), buf, sizeof buf);
    if (n <= 0) break;  // end of output, or a read error: both end reading
    decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), text);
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

std::unique_ptr<Encoder> Encoder::start(const std::string& ffmpeg, const std::vector<std::string>& args) {
  std::optional<ChildProcess> child;
  try {
    child.emplace(ChildProcess::spawn({ffmpeg, args, ChildInput::kPipe, ChildErrorOutput::kPipe}));
  } catch (const ProcessError& e) {
    throw std::runtime_error("failed to start ffmpeg (" + ffmpeg + "): " + e.what());
  }
  UniqueFd input = child->take_input();
  UniqueFd error_output = child->take_error_output();
  std::unique_ptr<Encoder> enc(new Encoder(std::move(*child)));
  if (!input.valid()) throw std::runtime_error("no ffmpeg stdin");
  enc->writer_ = std::thread(encoder_stdin_writer_thread, enc->queue_, std::move(input), enc->write_error_,
                             enc->first_write_);
  if (error_output.valid())
    enc->reader_ = std::thread(encoder_stderr_reader_thread, std::move(error_output), enc->tail_);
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

FrameQueue::Offer Encoder::offer(Frame frame) {
  const auto now = std::chrono::steady_clock::now();
  const auto r = queue_->try_push(std::move(frame));
  if (r == FrameQueue::Offer::kAccepted) {
    std::lock_guard<std::mutex> l(first_frame_mutex_);
    if (!first_frame_at_) first_frame_at_ = now;
  }
  return r;
}

FrameQueue::Offer Encoder::push(Frame frame) {
  const auto r = queue_->push(std::move(frame));
  if (r == FrameQueue::Offer::kAccepted) {
    std::lock_guard<std::mutex> l(first_frame_mutex_);
    if (!first_frame_at_) first_frame_at_ = std::chrono::steady_clock::now();
  }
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

std::optional<std::chrono::steady_clock::time_point> Encoder::first_write_at() const {
  if (auto slot = first_write_->lock_unless_poisoned()) return **slot;
  return std::nullopt;
}

Encoder::Result Encoder::finish(const std::function<void()>& stop_audio) {
  finished_ = true;
  if (stop_audio) stop_audio();
  queue_->close_sender();
  if (writer_.joinable()) writer_.join();
  Result out;
  try {
    out.status = child_.wait(&out.usage);
  } catch (const ProcessError& e) {
    if (reader_.joinable()) reader_.detach();  // it holds only its pipe and the shared tail
    throw std::runtime_error(std::string("ffmpeg wait failed: ") + e.what());
  }
  if (reader_.joinable()) reader_.join();
  if (auto slot = tail_->lock_unless_poisoned()) out.error_tail = **slot;
  if (auto slot = write_error_->lock_unless_poisoned()) out.write_error = **slot;
  return out;
}

}  // namespace morvane
