/*
 * Runs one ffmpeg child per audio track, with its input and error output on pipes set
 * non-blocking. write pushes bytes until all are taken. Whenever the pipe is full, write drains
 * the error output, checks the stall watch, and polls for room. finish closes the input and waits
 * for the child to exit, killing it once if it stalls. The call order is the constructor, any
 * number of writes, then finish once.
 */
#include "record/track_encoder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "base/utf8.hpp"
#include "record/encoder.hpp"
#include "record/ffmpeg.hpp"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // If the flags cannot be read, the descriptor stays blocking.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

std::vector<std::string> build_track_encode_args(const std::filesystem::path& destination) {
  // "-y": the destination lies in the user's private temporary folder, where the track's own name is
  // truncated afresh like every temporary recording.
  return {"-hide_banner", "-loglevel", "error", "-y",
          "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "pipe:0",
          "-c:a", "aac", "-b:a", kTrackBitrate,
          "-flush_packets", "1", "-f", "adts", ffmpeg_path_arg(destination)};
}

TrackEncoder::TrackEncoder(const std::string& ffmpeg, const std::filesystem::path& destination) {
  try {
    child_.emplace(ChildProcess::spawn({ffmpeg, build_track_encode_args(destination), ChildInput::kPipe,
                                        ChildErrorOutput::kPipe}));
  } catch (const ProcessError& e) {
    // A spawn failure is rethrown as the runtime_error text that the header promises.
    throw std::runtime_error(std::string("audio encoder failed to start: ") + e.what());
  }
  stall_ = std::make_unique<StallWatch>(child_->pid());
  input_ = child_->take_input();
  error_output_ = child_->take_error_output();
  // Room for the seconds ffmpeg takes to start on a loaded machine; a smaller pipe is still a pipe.
  (void)::fcntl(input_.get(), F_SETPIPE_SZ, kTrackPipeBytes);
  // Non-blocking input lets write notice a child that takes nothing, instead of hanging inside
  // write(2).
  set_nonblocking(input_.get());
  if (error_output_.valid()) set_nonblocking(error_output_.get());
}

void TrackEncoder::read_errors() {
  if (!error_output_.valid()) return;
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(error_output_.get(), buf, sizeof buf);
    if (n > 0) {
      // Once errors_ reaches kErrorTailBytes, later output is read and dropped so the child never
      // blocks on a full error pipe; the kept text is the earliest output, over the limit by at
      // most one 1024-byte read.
      if (errors_.size() < kErrorTailBytes) errors_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // At end of file the descriptor is closed, so later calls return at once.
    if (n == 0) error_output_.reset();  // it is ending
    return;                              // nothing more now (EAGAIN) or an error: read again later
  }
}

void TrackEncoder::write(const std::uint8_t* data, std::size_t size) {
  if (!input_.valid()) throw std::runtime_error("its encoder has ended");
  // The stall is measured from the last bytes taken, not from the start of the call.
  auto last_taken = Clock::now();
  while (size > 0) {
    const ssize_t n = ::write(input_.get(), data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      last_taken = Clock::now();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      // errno is saved before read_errors can overwrite it; ffmpeg's own words are preferred when
      // it wrote any.
      const int error = errno;
      read_errors();
      const std::string said = utf8::trim_whitespace(utf8::decode_lossy(errors_));
      throw std::runtime_error("its encoder ended: " + (said.empty() ? errno_text(error) : said));
    }
    // Draining the error output while waiting keeps the child from blocking on its own full error
    // pipe.
    read_errors();
    if (stall_->stuck(Clock::now() - last_taken)) {
      kill_child(*child_);
      throw std::runtime_error(kTrackEncoderStuckText);
    }
    pollfd ready{input_.get(), POLLOUT, 0};
    (void)::poll(&ready, 1, 100);
  }
  read_errors();
}

std::optional<std::string> TrackEncoder::finish() {
  // Closing the input is the child's end of file.
  input_.reset();  // end of input: it writes its last frames and exits
  const auto since = Clock::now();
  bool killed = false;
  while (!child_ended(*child_)) {
    read_errors();
    // Judged from the moment the input closed; killed is set so the kill is sent at most once.
    if (!killed && stall_->stuck(Clock::now() - since)) {
      kill_child(*child_);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last drain catches the error output written just before exit.
  read_errors();
  ExitStatus status;
  try {
    status = child_->wait();
  } catch (const ProcessError& e) {
    return std::string("waiting for its encoder failed: ") + e.what();
  }
  // A kill is reported ahead of the exit status, which would only show the signal.
  if (killed) return std::string("its encoder did not end within 10 s and was killed");
  if (status.success()) return std::nullopt;
  const std::string said = utf8::trim_whitespace(utf8::decode_lossy(errors_));
  return "its encoder failed (" + status.describe() + ")" + (said.empty() ? "" : ": " + said);
}

}  // namespace morvane
