// The video recording thread's body: start checks, countdown and the frame loop; the finish is in
// video_finish.cpp.
#include "record/video_recording.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>

#include "app/app.hpp"
#include "app/windows/window_factory.hpp"
#include "base/huge_pages.hpp"
#include "base/log.hpp"
#include "record/ffmpeg.hpp"
#include "record/frame_pool.hpp"
#include "record/i420.hpp"
#include "record/recordings.hpp"
#include "record/temp_files.hpp"
#include "record/video_finish.hpp"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::seconds;

// How long the loop waits for a starting ffmpeg to read its input; after that it starts regardless.
constexpr std::chrono::milliseconds kEncoderStartWait{5000};

void emit(App& app, std::string_view event, const Json& payload) { app.shell().emit(event, payload); }

bool whole_seconds_passed(Clock::time_point since, Clock::time_point now, seconds limit) {
  return duration_cast<seconds>(now - since) >= limit;
}

}  // namespace

Result<> run_video_recording(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const VideoOptions& options,
                             const VideoSession& flags, const VideoSources& sources) {
  LoopClock& clock = *sources.clock;
  VideoLoopStats* stats = sources.stats;

  // --- Start checks: nothing is written before the encoder starts.
  std::vector<MonitorDesc> monitors = sources.monitors();
  std::size_t start_monitor = monitors.size();
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].id == monitor_id) {
      start_monitor = i;
      break;
    }
  if (start_monitor == monitors.size()) return Failure{"", "monitor not found"};

  RecordingRun run;
  run.params = video_params(rect, options);
  const VideoParams& p = run.params;
  run.ffmpeg = sources.ffmpeg();
  const CodecChoice codec =
      choose_codec(options.codec, [&] { return sources.hardware_available && sources.hardware_available(run.ffmpeg); });

  if (const auto free = sources.temp_free_bytes(); free && *free < kMinFreeTempBytes)
    return Failure{"", "not enough free disk space to record (need at least 500 MB free on the temp drive)"};

  std::unique_ptr<ScreenGrabber> grabber = sources.open_grabber();

  // --- Countdown: a stop here ends the recording with nothing saved and nothing said.
  const std::chrono::milliseconds delay(
      std::min<std::uint64_t>(options.delay_ms, static_cast<std::uint64_t>(kVideoMaxDelay.count())));
  const Clock::time_point countdown_end = clock.now() + delay;
  while (clock.now() < countdown_end) {
    if (flags.stop->load()) return {};
    clock.sleep_until(std::min(clock.now() + kVideoCountdownPoll, countdown_end));
  }
  // Without a countdown a stop that came before the thread did is a Stop clicked the moment it was drawn:
  // the recording takes its first frame and saves it.
  if (flags.cancel->load() || (delay.count() > 0 && flags.stop->load())) return {};
  // A toolbar that had to go over the region (or was dragged there) is out of the first frame.
  if (clear_recorder_controls_from_region(app, PairKind::kVideo,
                                          DeviceRect{monitors[start_monitor].x + p.x0,
                                                     monitors[start_monitor].y + p.y0, p.width, p.height}))
    notify_how_to_stop(app);
  emit(app, "video-recording-started", Json(nullptr));
  trace_step("video: countdown over");

  // --- Encoder and audio.
  run.temp_video = sources.temp_dir() / temp_recording_name(::getpid(), p.temp_ext);
  run.kept_dir = kept_recordings_dir(app);
  EncodeLine line;
  line.width = p.width;
  line.height = p.height;
  line.out_width = p.out_width;
  line.out_height = p.out_height;
  line.fps = p.fps;
  line.codec = codec;
  line.bitrate_kbps = p.bitrate_kbps;
  line.crf = p.crf;
  line.output = run.temp_video;
  const Clock::time_point encoder_started = Clock::now();
  try {
    run.encoder = Encoder::start(run.ffmpeg, build_encode_args(line), FrameShape{p.width, p.height, p.fps}, run.temp_video);
  } catch (const std::exception& e) {
    return Failure{"", e.what()};
  }
  // While ffmpeg loads: every buffer the loop will write, the start's larger queue included, and the
  // grabber's own memory, are touched now and not on the loop's first passes (each fresh 1080p buffer cost
  // a pass of 35-55 ms, the first grab 100 ms).
  FramePool pool;
  std::vector<std::uint8_t> padded_frame;  // a grab smaller than the region, padded to its size
  {
    pool.set_limit(FramePool::limit_for_queue(run.encoder->queue_capacity()));
    pool.fill(pool.limit(), i420_layout(p.width, p.height).bytes);
    const GrabPlan g = plan_grab(monitors[start_monitor], p.x0, p.y0, p.width, p.height);
    if (g.padded || p.window_mode) {
      const std::size_t bytes = static_cast<std::size_t>(p.width) * p.height * 4;
      reserve_on_huge_pages(padded_frame, bytes);
      padded_frame.resize(bytes);
    }
    grabber->prepare(p.width, p.height);
    if (options.capture_cursor && sources.draw_cursor && sources.prepare_cursor) sources.prepare_cursor();
  }
  // ffmpeg takes a while to load before it reads anything: frames grabbed meanwhile would only fill the
  // queue and be dropped, so the loop's clock starts once it reads. A stop meanwhile is seen by the
  // first pass, as before.
  trace_step("video: encoder started, buffers ready");
  const bool reading = run.encoder->wait_until_reading(kEncoderStartWait);
  trace_step("video: encoder reading");
  if (stats) {
    stats->encoder_start_ns = (Clock::now() - encoder_started).count();
    stats->encoder_reading = reading;
  }
  if ((options.mic_enabled || options.system_enabled) && sources.start_audio) run.audio = sources.start_audio(options);

  // --- The frame loop.
  const std::uint64_t made_before_clock = pool.made();
  run.loop_start = clock.now();
  if (stats) stats->loop_start = run.loop_start;
  std::uint32_t failures = 0;
  std::optional<Clock::time_point> first_failure;
  Clock::time_point last_disk_check = run.loop_start;
  Clock::time_point deadline = run.loop_start;
  std::optional<Clock::time_point> previous_pass;
  FollowState where{start_monitor, p.x0, p.y0};
  // The newest frame a full queue turned away, with its grab time: it ends the video at the stop.
  std::optional<std::pair<Frame, Clock::time_point>> turned_away;

  for (bool first_pass = true;; first_pass = false) {
    const Clock::time_point pass_start = clock.now();
    if (stats) {
      ++stats->passes;
      if (previous_pass) stats->pass_interval_ns.push_back((pass_start - *previous_pass).count());
      previous_pass = pass_start;
    }
    // A stop is looked at once the first grab is done (a cancel at once), so a recording stopped at once
    // still holds a frame.
    if (flags.stop->load() && (!first_pass || flags.cancel->load())) break;
    if (whole_seconds_passed(run.loop_start, pass_start, kVideoMaxDuration)) break;
    if (auto error = run.encoder->write_error()) {
      run.end_error = *error;
      break;
    }
    if (run.encoder->stuck()) {
      run.end_error = kEncoderStuckText;
      break;
    }
    if (whole_seconds_passed(last_disk_check, pass_start, kVideoDiskCheckEvery)) {
      last_disk_check = pass_start;
      if (const auto free = sources.temp_free_bytes(); free && *free < kMinFreeTempBytes) {
        run.low_disk = true;  // the finish says whether it was saved
        break;
      }
    }
    if (p.window_mode) {
      // The window may go to a monitor added or moved since the start: it is followed over the layout of
      // now. Its monitor gone from it ends the recording below, as a region's does.
      if (auto now = grabber->changed_layout()) {
        const std::uint32_t id = monitors[where.monitor].id;
        const auto same = std::find_if(now->begin(), now->end(), [id](const MonitorDesc& m) { return m.id == id; });
        if (same != now->end()) {
          where.monitor = static_cast<std::size_t>(same - now->begin());
          monitors = std::move(*now);
        }
      }
      where = follow_window(monitors, where, grabber->window_corner(p.window_id));
    }

    // Grab and assemble.
    const MonitorDesc& m = monitors[where.monitor];
    const GrabPlan g = plan_grab(m, where.x, where.y, p.width, p.height);
    const std::int32_t sx = m.x + static_cast<std::int32_t>(g.gx);
    const std::int32_t sy = m.y + static_cast<std::int32_t>(g.gy);
    // The monitor unplugged (or changed): the recording ends and is saved.
    if (!grabber->monitor_unchanged(m)) {
      log_line("video", "the recording's monitor went away, stopping");
      if (run.frames_accepted == 0) run.end_error = "the recording's monitor was disconnected before its first frame";
      else run.monitor_gone = true;
      break;
    }
    Frame to_send;
    pool.set_limit(FramePool::limit_for_queue(run.encoder->queue_capacity()));
    Clock::time_point grabbed_at{};
    try {
      ScreenPixels shot = grabber->grab_pixels(sx, sy, g.width, g.height);
      // The display reads the screen when it handles the request, just before it replies: the frame shows
      // this moment, however long the request waited to be sent or the reply to come back.
      grabbed_at = clock.now();
      failures = 0;
      first_failure.reset();
      if (options.capture_cursor && sources.draw_cursor) sources.draw_cursor(shot, sx, sy);
      if (g.padded) shot = pad_frame(shot, p.width, p.height, padded_frame);
      // Converted where the grab lies straight into the frame the encoder is handed.
      std::shared_ptr<FrameBuffer> buffer = pool.take();
      convert_to_i420(shot, buffer->data());
      run.last_frame = share_frame(buffer);
      to_send = run.last_frame;
      if (stats) stats->grab_ns.push_back((clock.now() - pass_start).count());
      if (trace_enabled() && clock.now() - pass_start > p.interval)
        trace_step("video: slow pass " + std::to_string(duration_cast<std::chrono::milliseconds>(grabbed_at - pass_start).count()) +
                   " ms grab, " + std::to_string(duration_cast<std::chrono::milliseconds>(clock.now() - pass_start).count()) + " ms in all");
    } catch (const std::exception& e) {
      ++failures;
      const Clock::time_point now = clock.now();
      grabbed_at = now;  // the last frame, shown again from now
      if (!first_failure) first_failure = now;
      if (whole_seconds_passed(*first_failure, now, kVideoGrabFailureLimit)) {
        log_line("video", "capture_region failed for " +
                 std::to_string(duration_cast<seconds>(now - *first_failure).count()) + "s (" +
                 std::to_string(failures) + "x), stopping: " + e.what());
        if (run.frames_accepted == 0)
          run.end_error = std::string("screen capture failed before any frame was grabbed: ") + e.what();
        else
          run.kept_failing = true;
        break;
      }
      log_line("video", "capture_region failed (#" + std::to_string(failures) + "), reusing last frame: " + e.what());
      to_send = run.last_frame;
    }

    if (to_send) {
      const auto offer = run.encoder->offer(to_send, grabbed_at);
      if (offer == FrameQueue::Offer::kAccepted) {
        ++run.frames_accepted;
        turned_away.reset();
      } else if (offer == FrameQueue::Offer::kClosed) {
        run.end_error = run.encoder->closed_text();
        break;
      } else {
        turned_away.emplace(to_send, grabbed_at);
        trace_step("video: frame dropped at a full queue");
        if (stats) {
          ++stats->frames_dropped;
          stats->dropped_at_ns.push_back((pass_start - run.loop_start).count());
        }
      }
    }

    const PaceStep step = pace(deadline, p.interval, clock.now());
    deadline = step.deadline;
    if (step.sleep) clock.sleep_until(deadline);
    if (stats) stats->wake_late_ns.push_back(step.sleep ? (clock.now() - deadline).count() : -1);
  }
  grabber.reset();  // its display connection is not needed while saving
  if (stats) stats->buffers_made_on_clock = pool.made() - made_before_clock;
  // Frames carry their grab times, so an encoder slower than the screen (a loaded machine at 1080p60 can
  // take a second a frame) would end the video at the last frame the queue took, seconds before the stop.
  // The last one grabbed waits for room instead: the video lasts until the stop, showing what was last seen.
  if (turned_away && !run.end_error && run.encoder->push(turned_away->first, turned_away->second) ==
                                           FrameQueue::Offer::kAccepted)
    ++run.frames_accepted;
  return finish_video_recording(app, run, *flags.cancel, options, sources);
}

}  // namespace morvane
