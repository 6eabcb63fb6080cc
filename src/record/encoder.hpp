#pragma once
// One running encoder: the ffmpeg child that takes timed raw frames on its standard input, the writer thread
// that feeds it from a two-frame queue, and the reader thread that keeps the tail of its error output.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/guarded.hpp"
#include "base/process.hpp"

namespace morvane {

// One width × height frame in I420 (record/i420.hpp: i420_layout(width, height).bytes); shared, never
// copied, never changed.
using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

// A frame and when it was grabbed, counted from the recording's first frame.
struct TimedFrame {
  Frame pixels;
  std::chrono::microseconds at{0};
};

// What every frame of one encoder is: width × height I420 at a nominal rate of `fps`.
struct FrameShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
};

// A bounded queue between the recording loop and the writer. The loop never waits on it: a full queue
// drops the frame. Either end can close it: the loop when it ends, the writer when it fails.
class FrameQueue {
 public:
  enum class Offer { kAccepted = 1, kFull, kClosed };
  explicit FrameQueue(std::size_t capacity = 2) : capacity_(capacity) {}

  // A lower capacity takes no frame away: offers are refused until fewer than it are queued.
  void set_capacity(std::size_t capacity);
  std::size_t capacity();

  Offer try_push(TimedFrame frame);
  // Waits for room (for feeding a file through as fast as the encoder takes it, not for the live loop), at
  // most `limit`: kFull after that.
  Offer push(TimedFrame frame, std::chrono::milliseconds limit);
  // Waits for a frame; nullopt once the sender has closed and the queue is empty.
  std::optional<TimedFrame> pop();
  void close_sender();
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<TimedFrame> frames_;
  std::size_t capacity_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// The queue holds two frames, but more while ffmpeg starts: once it reads, it still takes a few hundred
// milliseconds over its first frames (more on a busy machine) before it keeps up, and a two-frame queue
// dropped what was grabbed meanwhile. Frames grabbed in the first 2 s may fill up to 128 MiB of queue, at
// most 16 frames (16 at 1080p, 10 at 4K).
inline constexpr std::size_t kSteadyQueueFrames = 2;
inline constexpr std::size_t kStartQueueBytes = std::size_t{128} << 20;
inline constexpr std::size_t kStartQueueMaxFrames = 16;
inline constexpr std::chrono::seconds kStartQueueWindow{2};
// The queue's room while ffmpeg starts, for frames of `frame_bytes`.
std::size_t start_queue_capacity(std::size_t frame_bytes);

// An ffmpeg that makes no headway (takes no frame, grows no file, says nothing on its error output) for
// kEncoderStallLimit and has not run meanwhile (its CPU time stands still: stopped, or blocked or deadlocked
// for good) is stuck: it is killed, and the recording ends with kEncoderStuckText and is kept aside. One that
// runs is slow, not stuck: a busy machine starves an encoder for many seconds and it then catches up, and
// ending the recording would lose what the user wanted. Only kEncoderBusyStallLimit without headway ends one
// that runs (spinning on nothing).
inline constexpr std::chrono::seconds kEncoderStallLimit{10};
inline constexpr std::chrono::seconds kEncoderBusyStallLimit{60};
inline constexpr const char* kEncoderStuckText = "ffmpeg stopped responding (nothing taken or written for 10 s)";

// The stall rule above for one child. Each site measures its own headway and asks with how long it has made
// none; each question also samples the child's CPU time (at most every 100 ms), so the watch knows when it
// last ran. A child whose CPU time cannot be read (gone) counts as not running.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit StallWatch(pid_t pid, Clock::duration idle_limit = kEncoderStallLimit,
                      Clock::duration busy_limit = kEncoderBusyStallLimit);
  bool stuck(Clock::duration without_headway);

 private:
  pid_t pid_;
  Clock::duration idle_limit_, busy_limit_;
  std::mutex mutex_;
  std::optional<std::int64_t> cpu_ns_;
  Clock::time_point sampled_at_{};
  Clock::time_point last_ran_ = Clock::now();
};

inline constexpr std::size_t kErrorTailBytes = 8192;
inline constexpr std::size_t kErrorReadChunk = 4096;

using ErrorSlot = Guarded<std::optional<std::string>>;
using ErrorTail = Guarded<std::string>;

// What the writer has done so far, for the other threads: each is set once.
struct WriterProgress {
  std::atomic<bool> header_sent{false};
  // When the first frame's last byte went into the pipe (steady-clock ticks; 0 before).
  std::atomic<std::int64_t> first_frame_written{0};
  // When the write under way began (steady-clock ticks); 0 while the writer is not inside a write.
  std::atomic<std::int64_t> writing_since{0};
  std::atomic<bool> done{false};
  // Bytes of error output read so far: ffmpeg's progress lines say it is alive.
  std::atomic<std::uint64_t> error_bytes{0};
};

// A child's end without reaping it (waitid with WNOWAIT): true once it has ended, so that ChildProcess::wait
// then answers at once. Kills it first when `kill` is set (SIGKILL ends a stopped child too).
bool child_ended(const ChildProcess& child);
void kill_child(const ChildProcess& child);

// Writes the stream's header (frame_stream.hpp), then each frame whole with its timestamp; on the first
// failure stores "ffmpeg pipe write failed: <cause>" and stops taking frames. At the end it closes the
// receiving side of the queue and then the pipe (end of input).
void encoder_stdin_writer_thread(std::shared_ptr<FrameQueue> queue, UniqueFd input,
                                 std::shared_ptr<ErrorSlot> error_slot, std::shared_ptr<WriterProgress> progress,
                                 FrameShape shape);
// Reads the error output to its end, decoding it as UTF-8 with replacement characters, and leaves its last
// 8,192 bytes (cut at a character boundary) in `tail`.
void encoder_stderr_reader_thread(UniqueFd error_output, std::shared_ptr<ErrorTail> tail,
                                  std::shared_ptr<WriterProgress> progress);

// The text of a recording that failed while encoding: the error, a line break, the error-output tail.
std::string encoder_failure_text(std::string_view error, std::string_view tail);
// "ffmpeg exited with exit code: 1" (or "... with signal: 9"), a line break, the tail.
std::string encoder_exit_text(const ExitStatus& status, std::string_view tail);

class Encoder {
 public:
  // Starts ffmpeg with the encode command line and the two threads; every frame offered must have `shape`.
  // Throws std::runtime_error "failed to start ffmpeg (<path>): <cause>" or "no ffmpeg stdin".
  // `output` is the file it writes (its growth is a sign of life), empty when there is none.
  static std::unique_ptr<Encoder> start(const std::string& ffmpeg, const std::vector<std::string>& args,
                                        FrameShape shape, std::filesystem::path output = {});
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Never waits. `grabbed_at` is when the frame's pixels were read from the screen: the first accepted
  // frame's is the video's start instant, and every later frame is placed in the video by its own.
  FrameQueue::Offer offer(Frame frame, std::chrono::steady_clock::time_point grabbed_at);
  // Waits for room instead of dropping (a file's or a benchmark's feed), at most kEncoderStallLimit.
  FrameQueue::Offer push(Frame frame, std::chrono::steady_clock::time_point grabbed_at);
  // How many frames the queue may hold now (the start's allowance, then two).
  std::size_t queue_capacity() const { return queue_->capacity(); }
  // Why the queue is closed: the writer's stored error, or "ffmpeg pipe closed unexpectedly".
  std::string closed_text() const;
  // The writer's stored failure, if any (a poisoned slot counts as empty).
  std::optional<std::string> write_error() const;
  // When the first accepted frame was grabbed: time 0 of the video. nullopt before that.
  std::optional<std::chrono::steady_clock::time_point> first_frame_at() const;
  // When the writer had put the whole first frame into the pipe, ffmpeg having read all but its last
  // bytes. nullopt before that.
  std::optional<std::chrono::steady_clock::time_point> first_frame_written_at() const;

  // Waits until ffmpeg has begun reading its input, that is taken bytes of the stream's header: from then
  // on its start (loading, options) is over and frames offered reach it instead of filling the queue.
  // Answers whether it was reading; false when ffmpeg is gone or after `limit`. Once only.
  bool wait_until_reading(std::chrono::milliseconds limit);

  // True once the stall rule finds ffmpeg stuck: the writer has been inside one write (ffmpeg takes nothing)
  // for kEncoderStallLimit of the real clock (whatever clock the loop runs on) while ffmpeg did not run, or
  // for kEncoderBusyStallLimit.
  bool stuck() const;

  struct Result {
    ExitStatus status;
    bool killed_stuck = false;  // the stall rule found it stuck and it was killed
    std::string error_tail;
    std::optional<std::string> write_error;
    struct rusage usage {};
    // Where the finish's time went: writing out what the queue still held, then ffmpeg draining its own
    // encoder and closing the file once its input ended.
    std::chrono::steady_clock::duration queue_written{}, encoder_ended{};
  };
  // The ending order callers rely on: `stop_audio` (the tracks stop first), close the queue, join the
  // writer (every accepted frame is written and the input closed), wait for ffmpeg, join the reader (the
  // tail is then complete). No step waits on an ffmpeg the stall rule finds stuck: it is killed. Throws
  // std::runtime_error "ffmpeg wait failed: <cause>".
  Result finish(const std::function<void()>& stop_audio = {});

 private:
  Encoder(ChildProcess child) : child_(std::move(child)), stall_(std::make_unique<StallWatch>(child_.pid())) {}
  // The queue's element for a frame grabbed at `grabbed_at`: its time from the first accepted frame (this one,
  // when none was yet), never before the previous frame's. Frames come from one thread at a time.
  TimedFrame stamp(Frame frame, std::chrono::steady_clock::time_point grabbed_at) const;
  void accepted(std::chrono::microseconds at, std::chrono::steady_clock::time_point grabbed_at);
  // Ends the start's allowance once a frame is grabbed kStartQueueWindow after the first.
  void end_start_allowance(std::chrono::steady_clock::time_point grabbed_at);
  ChildProcess child_;
  std::unique_ptr<StallWatch> stall_;
  std::filesystem::path output_;
  std::shared_ptr<FrameQueue> queue_ = std::make_shared<FrameQueue>(kSteadyQueueFrames);
  std::shared_ptr<ErrorSlot> write_error_ = std::make_shared<ErrorSlot>();
  std::shared_ptr<ErrorTail> tail_ = std::make_shared<ErrorTail>();
  std::shared_ptr<WriterProgress> progress_ = std::make_shared<WriterProgress>();
  // A second write end of the frame pipe, to see how much of the header is still unread; closed once the
  // wait is over (ffmpeg sees the end of its input only when every write end is closed).
  UniqueFd watch_input_;
  std::size_t header_bytes_ = 0;
  std::thread writer_;
  std::thread reader_;
  mutable std::mutex first_frame_mutex_;
  std::optional<std::chrono::steady_clock::time_point> first_frame_at_;
  std::chrono::microseconds last_at_{-1};  // timestamps only ever go up
  bool starting_ = true;                    // the queue has the start's allowance
  bool finished_ = false;
};

}  // namespace morvane
