// The video recording thread's body: start checks, countdown, frame loop, finish and save.
#include "record/video_recording.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "base/files.hpp"
#include "base/huge_pages.hpp"
#include "capture/file_names.hpp"
#include "capture/register.hpp"
#include "record/ffmpeg.hpp"
#include "record/temp_files.hpp"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::seconds;

// How long the loop waits for a starting ffmpeg to read its input; after that it starts regardless.
constexpr std::chrono::milliseconds kEncoderStartWait{5000};

void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void emit(App& app, std::string_view event, const Json& payload) { app.shell().emit(event, payload); }

// timeBeginPeriod(1) has no counterpart here: absolute-deadline sleeps on CLOCK_MONOTONIC already wake
// within tens of microseconds. The scope stays so that the request and its release pair up exactly once.
class TimerResolutionScope {
 public:
  TimerResolutionScope() {}
  ~TimerResolutionScope() {}  // the release: nothing to undo on this system
  TimerResolutionScope(const TimerResolutionScope&) = delete;
  TimerResolutionScope& operator=(const TimerResolutionScope&) = delete;
};

bool whole_seconds_passed(Clock::time_point since, Clock::time_point now, seconds limit) {
  return duration_cast<seconds>(now - since) >= limit;
}

}  // namespace

void MonotonicClock::sleep_until(Clock::time_point deadline) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

namespace {

// A buffer with room for a width × height frame; written (every page faulted in) when `write`.
std::shared_ptr<RgbaImage> frame_buffer(std::uint32_t width, std::uint32_t height, bool write) {
  auto buffer = std::make_shared<RgbaImage>();
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  reserve_on_huge_pages(buffer->pixels, bytes);
  if (write) {
    buffer->width = width;
    buffer->height = height;
    buffer->pixels.resize(bytes);
  }
  return buffer;
}

}  // namespace

std::shared_ptr<RgbaImage> FramePool::take() {
  // The first free buffer is handed out, even above the limit (a fresh one would cost more than keeping
  // it); the other free ones above the limit are let go.
  std::shared_ptr<RgbaImage> chosen;
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (it->use_count() != 1) {
      ++it;
    } else if (!chosen) {
      chosen = *it++;
    } else if (buffers_.size() > limit_) {
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
  if (chosen) {
    // The writer let go of it on its own thread: see its reads finished before the buffer is refilled.
    std::atomic_thread_fence(std::memory_order_acquire);
    return chosen;
  }
  auto fresh = frame_buffer(width_, height_, false);
  ++made_;
  if (buffers_.size() < limit_) buffers_.push_back(fresh);
  return fresh;
}

void FramePool::fill(std::size_t count, std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  const std::size_t wanted = std::min(count, limit_);
  if (buffers_.size() >= wanted) return;
  // Even on huge pages, fresh buffers can take 7-20 ms each while the kernel gathers and clears the pages;
  // a few threads side by side bring 19 of them from 130-430 ms to 45-260 ms (mostly under 100). The
  // calling thread works too, so a thread that cannot be started only slows the fill.
  std::vector<std::shared_ptr<RgbaImage>> made(wanted - buffers_.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;  // the first, rethrown here once all have stopped
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < made.size();) made[i] = frame_buffer(width, height, true);
    } catch (...) {
      next = made.size();
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < std::min(kFillThreads, made.size()); ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
  for (auto& buffer : made) buffers_.push_back(std::move(buffer));
  made_ += made.size();
}

Frame share_frame(const std::shared_ptr<RgbaImage>& image) {
  return Frame(image, &image->pixels);  // shares the image's ownership
}

std::optional<std::string> run_video_recording(App& app, std::uint32_t monitor_id, const DeviceRect& rect,
                                               const VideoOptions& options, const VideoSession& flags,
                                               const VideoSources& sources) {
  RecordingClock& clock = *sources.clock;
  VideoLoopStats* stats = sources.stats;

  // --- Start checks: nothing is written before the encoder starts.
  const std::vector<MonitorDesc> monitors = sources.monitors();
  std::size_t start_monitor = monitors.size();
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].id == monitor_id) {
      start_monitor = i;
      break;
    }
  if (start_monitor == monitors.size()) return std::string("monitor not found");

  RecordingRun run;
  run.params = video_params(rect, options);
  const VideoParams& p = run.params;
  run.ffmpeg = sources.ffmpeg();
  const CodecChoice codec =
      choose_codec(options.codec, [&] { return sources.hardware_available && sources.hardware_available(run.ffmpeg); });

  if (const auto free = sources.temp_free_bytes(); free && *free < kMinFreeTempBytes)
    return std::string("not enough free disk space to record (need at least 500 MB free on the temp drive)");

  std::unique_ptr<ScreenGrabber> grabber = sources.open_grabber();

  // --- Countdown: a stop here ends the recording with nothing saved and nothing said.
  const std::chrono::milliseconds delay(
      std::min<std::uint64_t>(options.delay_ms, static_cast<std::uint64_t>(kVideoMaxDelay.count())));
  const Clock::time_point countdown_end = clock.now() + delay;
  while (clock.now() < countdown_end) {
    if (flags.stop->load()) return std::nullopt;
    clock.sleep_until(std::min(clock.now() + kVideoCountdownPoll, countdown_end));
  }
  if (flags.stop->load()) return std::nullopt;
  emit(app, "video-recording-started", Json(nullptr));

  // --- Encoder and audio.
  run.temp_video = sources.temp_dir() / temp_recording_name(::getpid(), p.temp_ext);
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
    run.encoder = Encoder::start(run.ffmpeg, build_encode_args(line), FrameShape{p.width, p.height, p.fps});
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  // While ffmpeg loads: every buffer the loop will write, the start's larger queue included, and the
  // grabber's own memory, are touched now and not on the loop's first passes (each fresh 1080p buffer cost
  // a pass of 35-55 ms, the first grab 100 ms).
  FramePool pool;
  RgbaImage scratch;  // a grab smaller than the region, before it is padded
  {
    pool.set_limit(FramePool::limit_for_queue(run.encoder->queue_capacity()));
    pool.fill(pool.limit(), p.width, p.height);
    const GrabPlan g = plan_grab(monitors[start_monitor], p.x0, p.y0, p.width, p.height);
    if (g.padded || p.window_mode) {
      const std::size_t bytes = static_cast<std::size_t>(p.width) * p.height * 4;
      reserve_on_huge_pages(scratch.pixels, bytes);
      scratch.pixels.resize(bytes);
    }
    grabber->prepare(p.width, p.height);
    if (options.capture_cursor && sources.draw_cursor && sources.prepare_cursor) sources.prepare_cursor();
  }
  // ffmpeg takes a while to load before it reads anything: frames grabbed meanwhile would only fill the
  // queue and be dropped, so the loop's clock starts once it reads. A stop meanwhile is seen by the
  // first pass, as before.
  const bool reading = run.encoder->wait_until_reading(kEncoderStartWait);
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
  const TimerResolutionScope timer_resolution;
  // The newest frame a full queue turned away, with its grab time: it ends the video at the stop.
  std::optional<std::pair<Frame, Clock::time_point>> turned_away;

  for (;;) {
    const Clock::time_point pass_start = clock.now();
    if (stats) {
      ++stats->passes;
      if (previous_pass) stats->pass_interval_ns.push_back((pass_start - *previous_pass).count());
      previous_pass = pass_start;
    }
    if (flags.stop->load()) break;
    if (whole_seconds_passed(run.loop_start, pass_start, kVideoMaxDuration)) break;
    if (auto error = run.encoder->write_error()) {
      run.end_error = *error;
      break;
    }
    if (whole_seconds_passed(last_disk_check, pass_start, kVideoDiskCheckEvery)) {
      last_disk_check = pass_start;
      if (const auto free = sources.temp_free_bytes(); free && *free < kMinFreeTempBytes) {
        emit(app, "recording-warning", Json{{"message", kLowDiskWarning}});
        break;
      }
    }
    if (p.window_mode) where = follow_window(monitors, where, grabber->window_corner(p.window_id));

    // Grab and assemble.
    const MonitorDesc& m = monitors[where.monitor];
    const GrabPlan g = plan_grab(m, where.x, where.y, p.width, p.height);
    const std::int32_t sx = m.x + static_cast<std::int32_t>(g.gx);
    const std::int32_t sy = m.y + static_cast<std::int32_t>(g.gy);
    Frame to_send;
    pool.set_limit(FramePool::limit_for_queue(run.encoder->queue_capacity()));
    // The screen is read when the display answers the grab's request, sent right after this.
    Clock::time_point grabbed_at = clock.now();
    try {
      std::shared_ptr<RgbaImage> buffer = pool.take();
      RgbaImage& target = g.padded ? scratch : *buffer;
      grabbed_at = clock.now();
      grabber->grab(sx, sy, g.width, g.height, target);
      failures = 0;
      first_failure.reset();
      if (options.capture_cursor && sources.draw_cursor) sources.draw_cursor(target, sx, sy);
      if (g.padded) {
        pad_frame(scratch, p.width, p.height, buffer->pixels);
        buffer->width = p.width;
        buffer->height = p.height;
      }
      run.last_frame = share_frame(buffer);
      to_send = run.last_frame;
      if (stats) stats->grab_ns.push_back((clock.now() - pass_start).count());
    } catch (const std::exception& e) {
      ++failures;
      const Clock::time_point now = clock.now();
      if (!first_failure) first_failure = now;
      if (whole_seconds_passed(*first_failure, now, kVideoGrabFailureLimit)) {
        log_line("[video] capture_region failed for " +
                 std::to_string(duration_cast<seconds>(now - *first_failure).count()) + "s (" +
                 std::to_string(failures) + "x), stopping: " + e.what());
        if (run.frames_accepted == 0)
          run.end_error = std::string("screen capture failed before any frame was grabbed: ") + e.what();
        else
          run.kept_failing = true;
        break;
      }
      log_line("[video] capture_region failed (#" + std::to_string(failures) + "), reusing last frame: " + e.what());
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

namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void remove_recording_temps(const RecordingRun& run, const FinishedTracks& tracks) {
  remove_quietly(run.temp_video);
  if (tracks.mic) remove_quietly(tracks.mic->path);
  if (tracks.system) remove_quietly(tracks.system->path);
}

// A recording that could not be saved stays in the temporary folder, tracks and all, out of the sweep's reach.
// Answers where the video is now.
std::filesystem::path keep_out_of_sweep(const RecordingRun& run, const FinishedTracks& tracks, Instant at) {
  if (tracks.mic) keep_unsaved_recording(tracks.mic->path, at, "-mic.pcm");
  if (tracks.system) keep_unsaved_recording(tracks.system->path, at, "-system.pcm");
  return keep_unsaved_recording(run.temp_video, at, run.temp_video.extension().string());
}

// Puts a finished file into the captures folder under the first free name for this second.
std::filesystem::path place_recording(const std::filesystem::path& from, const std::filesystem::path& folder,
                                      Instant at, std::string_view extension) {
  return place_under_free_name(folder, "Recording", at, extension,
                               [&](const std::filesystem::path& target) { return move_file_new(from, target); });
}

std::string kept_text(const std::string& prefix, const std::filesystem::path& kept, const std::string& cause) {
  return prefix + " (the recording is still at " + kept.string() + "): " + cause;
}

}  // namespace

std::optional<std::string> finish_video_recording(App& app, RecordingRun& run, const std::atomic<bool>& cancel,
                                                  const VideoOptions& options, const VideoSources& sources) {
  // --- Stopping, in the encoder's ending order.
  Encoder::Result result;
  try {
    result = run.encoder->finish([&] { run.audio.request_stop(); });
  } catch (const std::exception& e) {
    return std::string(e.what());  // the temporary files stay; the tracks were told to stop
  }
  if (sources.stats) {
    sources.stats->first_grabbed = run.encoder->first_frame_at();
    sources.stats->first_written = run.encoder->first_frame_written_at();
    const auto& u = result.usage;
    sources.stats->encoder_cpu_s = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  if (!run.end_error && result.write_error) run.end_error = result.write_error;
  const FinishedTracks tracks = run.audio.stop();
  if (sources.stats) {
    if (tracks.mic) sources.stats->mic_started = tracks.mic->started_at;
    if (tracks.system) sources.stats->system_started = tracks.system->started_at;
  }

  // --- Deciding: a cancel never hides a failure.
  if (run.end_error) {
    remove_recording_temps(run, tracks);
    return encoder_failure_text(*run.end_error, result.error_tail);
  }
  if (cancel.load()) {
    remove_recording_temps(run, tracks);
    return std::nullopt;
  }
  if (run.frames_accepted == 0) {
    remove_recording_temps(run, tracks);
    return std::string("nothing was captured");
  }
  if (!result.status.success()) {
    remove_recording_temps(run, tracks);
    return encoder_exit_text(result.status, result.error_tail);
  }

  // --- Saving.
  if (run.kept_failing) emit(app, "recording-warning", Json{{"message", kKeptFailingWarning}});
  if (options.mic_enabled && !tracks.mic) emit(app, "recording-warning", Json{{"message", kMicMissingWarning}});
  if (options.system_enabled && !tracks.system)
    emit(app, "recording-warning", Json{{"message", kSystemMissingWarning}});

  const std::filesystem::path folder = settings_save_location(app);
  {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  }
  const Instant at = sources.wall_clock();
  const VideoParams& p = run.params;

  // The mux (or the remux of a video whose audio all failed) writes a hidden file in the captures folder,
  // which then takes the first free name: an earlier recording of the same second is never replaced.
  const bool has_tracks = tracks.mic || tracks.system;
  const bool remux = !has_tracks && p.temp_ext != p.container_ext;
  std::filesystem::path saved;
  if (has_tracks || remux) {
    const std::filesystem::path part =
        folder / ("." + std::string("morvane-mux-") + std::to_string(::getpid()) + "." + p.container_ext);
    std::vector<std::string> args;
    if (has_tracks) {
      // Frames carry their grab times from the first one's: that grab is the video's time 0.
      const Clock::time_point video_start = run.encoder->first_frame_at().value_or(run.loop_start);
      auto input = [&](const std::optional<FinishedTrack>& t) -> std::optional<AudioInput> {
        if (!t) return std::nullopt;
        return AudioInput{t->path, std::chrono::duration<double>(t->started_at - video_start).count()};
      };
      args = build_mux_args(run.temp_video, input(tracks.mic), input(tracks.system), part);
    } else {
      args = {"-hide_banner", "-loglevel", "error", "-y", "-i", ffmpeg_path_arg(run.temp_video), "-map", "0:v",
              "-c:v", "copy"};
      if (p.container_ext == "mp4") args.insert(args.end(), {"-movflags", "+faststart"});
      args.push_back(ffmpeg_path_arg(part));
    }
    try {
      run_mux(run.ffmpeg, args, part);
    } catch (const std::exception& e) {
      const std::string what = e.what();
      const std::string_view failed = "ffmpeg mux failed: ";
      if (what.rfind(failed, 0) != 0) return what;  // it did not start: the temporary files stay as they are
      const std::filesystem::path kept = keep_out_of_sweep(run, tracks, at);
      return kept_text("ffmpeg mux failed", kept, what.substr(failed.size()));
    }
    try {
      saved = place_recording(part, folder, at, p.container_ext);
    } catch (const std::exception& e) {
      remove_quietly(part);
      const std::filesystem::path kept = keep_out_of_sweep(run, tracks, at);
      return kept_text("saving to the captures folder failed", kept, e.what());
    }
    remove_recording_temps(run, tracks);
  } else {
    try {
      saved = place_recording(run.temp_video, folder, at, p.container_ext);
    } catch (const std::exception& e) {
      const std::filesystem::path kept = keep_out_of_sweep(run, tracks, at);
      return "saving to the captures folder failed: " + std::string(e.what()) + " (the recording is still at " +
             kept.string() + ")";
    }
  }
  if (sources.stats) sources.stats->saved = saved;

  std::optional<RgbaImage> preview;
  if (run.last_frame) {
    preview.emplace(RgbaImage{p.width, p.height, {}});
    reserve_on_huge_pages(preview->pixels, run.last_frame->size());  // fresh memory: part of stop-to-file
    preview->pixels.assign(run.last_frame->begin(), run.last_frame->end());
  }
  run.last_frame.reset();
  const std::string created_at = timestamp_text(at);
  record_capture(app, saved, preview, p.out_width, p.out_height, created_at, CaptureKind::kVideo);
  return std::nullopt;
}

}  // namespace morvane
