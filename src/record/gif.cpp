// The GIF recording: its session slot, the completing command, and the worker.
#include "record/gif.hpp"

#include <unistd.h>

#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/capture_failure.hpp"
#include "app/recording_watch.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/task_pool.hpp"
#include "base/timestamp.hpp"
#include "capture/file_names.hpp"
#include "capture/register.hpp"
#include "capture/session.hpp"
#include "record/cursor.hpp"
#include "record/gif_writer.hpp"
#include "record/neuquant.hpp"
#include "record/recordings.hpp"
#include "record/resize.hpp"
#include "record/session_slot.hpp"
#include "record/temp_files.hpp"

namespace morvane {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

GifWorkerSources platform_sources(App& app, LoopClock& clock) {
  GifWorkerSources sources;
  sources.open_grabber = [&app]() -> std::unique_ptr<ScreenGrabber> {
    if (!app.platform().screen) throw std::runtime_error("no screen-capture facility");
    return app.platform().screen->open_grabber();
  };
  sources.open_cursor = [&app]() -> std::unique_ptr<CursorSource> {
    if (!app.platform().screen) return nullptr;
    return app.platform().screen->open_cursor_source();
  };
  sources.clock = &clock;
  return sources;
}

void make_opaque(RgbaImage& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
}

std::filesystem::path move_into_captures(const std::filesystem::path& temp, const std::filesystem::path& folder,
                                         Instant at) {
  try {
    return place_under_free_name(folder, recording_file_name, at, "gif",
                                 [&](const std::filesystem::path& target) { return move_file_new(temp, target); });
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("move failed: ") + e.what());
  }
}

}  // namespace

// --- Pure rules

GifPlan plan_gif_recording(const DeviceRect& rect, const GifRecordOptions& options) {
  GifPlan plan;
  plan.region = DeviceRect{std::max(rect.x, 0), std::max(rect.y, 0), std::max(rect.width, kGifMinSide),
                           std::max(rect.height, kGifMinSide)};
  plan.fps = options.fps == 0 ? 1 : std::min(options.fps, kGifMaxFps);
  plan.interval = milliseconds(1000 / plan.fps);
  const double longest = std::max(plan.region.width, plan.region.height);
  const double pct = std::clamp(options.scale_pct, kGifMinScalePct, kGifMaxScalePct);
  plan.scale = std::min(kGifMaxOutputSide / longest, pct / 100.0);
  plan.out_width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(plan.region.width * plan.scale)));
  plan.out_height =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(plan.region.height * plan.scale)));
  plan.countdown = milliseconds(std::min<std::uint64_t>(options.delay_ms, kGifMaxCountdown.count()));
  return plan;
}

std::uint16_t GifFrameDelays::next(milliseconds shown) {
  const std::int64_t total = carry_ms_ + shown.count();
  std::int64_t cs = total >= 0 ? total / 10 : -((-total + 9) / 10);
  if (cs > kGifMaxDelayCs) {
    carry_ms_ = 0;
    return kGifMaxDelayCs;
  }
  if (cs < kGifMinDelayCs) cs = kGifMinDelayCs;
  // Time shown beyond the frame's own is owed by the next frames, at most one minimum delay of it.
  carry_ms_ = std::max<std::int64_t>(total - cs * 10, -10 * kGifMinDelayCs);
  return static_cast<std::uint16_t>(cs);
}

std::string first_line_of(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? "unknown error" : line;
}

// --- The session slot

bool gif_session_active(App& app) { return session_running(app.state().gif_session); }

void stop_gif_session(App& app, bool save) { request_session_stop(app.state().gif_session, save); }

void claim_gif_slot(App& app, const GifSession& flags) {
  claim_session_slot(app.state().gif_session, flags, "already recording");
  recording_changed(app);
}

void release_gif_slot(App& app) {
  empty_session_slot(app.state().gif_session);
  recording_changed(app);
}

void start_gif_worker(App& app, const GifWorkerArgs& args) {
  const bool spawned = spawn_detached([&app, args] {
    gif_recording_thread(app, args, platform_sources(app, monotonic_clock()));
  });
  if (spawned) return;
  // Without a worker nothing would ever empty the slot, and every later start would say "already recording".
  release_gif_slot(app);
  throw CommandError("failed to spawn GIF recording thread");
}

void start_gif_session(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const GifRecordOptions& options) {
  GifWorkerArgs args{monitor_id, rect, options, GifSession{}};
  claim_gif_slot(app, args.flags);
  start_gif_worker(app, args);
}

// --- The commands' logic

void begin_gif_capture(App& app) {
  if (gif_session_active(app)) throw CommandError("already recording");
  begin_capture_session(app, CaptureMode::kGif);
}

void complete_gif_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const GifRecordOptions& options) {
  CaptureSession session = take_capture_session(app);
  const MonitorShot* shot = find_monitor_shot(session, monitor_id);
  if (!shot) throw CommandError("monitor not found");
  const MonitorDesc& m = shot->monitor;
  const MonitorArea monitor{m.x, m.y, m.width, m.height, m.scale_factor};
  session = CaptureSession{};  // the frozen pixels are not needed: the worker grabs the live screen
  // The dimmed overlay must be gone before the first frame is grabbed; the recording's windows, outside
  // the region, open while the screen settles.
  const auto settled_at = hide_capture_overlays_for_recording(app);
  // The session is in its slot before the toolbar can show Stop: a stop from then on is kept in its flags
  // and seen by the worker, however early it comes. An overlay switched to GIF mode can complete while a
  // GIF records: the recording windows' labels are that recording's, so it is refused before they are touched.
  GifWorkerArgs args{monitor_id, rect, options, GifSession{}};
  try {
    claim_gif_slot(app, args.flags);
  } catch (const std::exception& e) {
    report_recording_failure(app, std::string("GIF recording failed to start: ") + e.what());
    throw;
  }
  try {
    open_gif_recording_windows(app, monitor, rect, options.delay_ms);
  } catch (const std::exception& e) {
    release_gif_slot(app);
    // A failed controls window leaves our new border up. A border that failed may be another
    // recording's (one ending as this starts): that one is not ours to close.
    if (std::string_view(e.what()).starts_with("controls window failed: ")) close_gif_recording_windows(app);
    throw;
  }
  wait_until_settled(settled_at);
  try {
    start_gif_worker(app, args);
  } catch (const std::exception& e) {
    close_gif_recording_windows(app);
    report_recording_failure(app, std::string("GIF recording failed to start: ") + e.what());
    throw;
  }
}

// --- The worker

void gif_recording_thread(App& app, const GifWorkerArgs& args, const GifWorkerSources& sources) {
  std::optional<Failure> failure;
  try {
    if (Result<> recorded = run_gif_recording(app, args, sources); !recorded.ok()) failure = recorded.failure();
  } catch (const std::exception& e) {
    failure = Failure{"", e.what()};
  } catch (...) {
    failure = Failure{"", "unknown error"};
  }
  release_gif_slot(app);
  close_gif_recording_windows(app);
  if (failure) {
    log_line("gif", "recording failed: " + failure->text());
    report_recording_failure(app, "GIF recording failed: " + first_line_of(failure->text()));
  }
}

Result<> run_gif_recording(App& app, const GifWorkerArgs& args, const GifWorkerSources& sources) {
  LoopClock& clock = *sources.clock;
  if (!app.platform().screen) return Failure{"", "no screen-capture facility"};
  std::optional<MonitorDesc> monitor;
  try {
    for (const MonitorDesc& m : app.platform().screen->monitors())
      if (m.id == args.monitor_id) monitor = m;
  } catch (const std::exception& e) {
    return Failure{"list monitors", e.what()};
  }
  if (!monitor) return Failure{"", "monitor not found"};
  const GifPlan plan = plan_gif_recording(args.rect, args.options);
  const std::int32_t origin_x = monitor->x + plan.region.x;
  const std::int32_t origin_y = monitor->y + plan.region.y;

  const Clock::time_point countdown_start = clock.now();
  while (clock.now() - countdown_start < plan.countdown) {
    if (args.flags.stop->load()) return {};
    clock.sleep_until(clock.now() + kGifCountdownPoll);
  }
  // A toolbar that had to go over the region (or was dragged there) is out of the first frame.
  if (clear_recorder_controls_from_region(app, PairKind::kGif,
                                          DeviceRect{origin_x, origin_y, plan.region.width, plan.region.height}))
    notify_how_to_stop(app);
  app.shell().emit("gif-recording-started", nullptr);

  std::unique_ptr<ScreenGrabber> grabber = sources.open_grabber();
  std::unique_ptr<CursorSource> cursor = args.options.cursor && sources.open_cursor ? sources.open_cursor() : nullptr;
  std::optional<FrameResizer> resizer;
  if (plan.scale < 1.0) resizer.emplace(plan.region.width, plan.region.height, plan.out_width, plan.out_height);

  const std::filesystem::path temp = recording_temp_dir(app) / temp_recording_name(::getpid(), "gif");
  std::optional<NeuQuant> quantiser;
  std::optional<GifWriter> writer;
  GifFrameDelays delays;
  // Each frame is written once the next has been captured (or the recording ends): then its display
  // time is known. A failed grab simply leaves the held frame up longer.
  RgbaImage raw, scaled, held;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(plan.out_width) * plan.out_height);
  std::vector<std::uint8_t> held_indices(indices.size());
  Clock::time_point held_at{};
  bool holding = false;
  int failures = 0;
  std::string last_failure;
  bool monitor_gone = false;

  const Clock::time_point start = clock.now();
  // A stop is looked at only once the first frame is in (a cancel at once): a Stop clicked the moment it
  // is drawn still saves a file of what the screen showed.
  for (bool first = true;; first = false) {
    if ((args.flags.stop->load() && (!first || args.flags.cancel->load())) || clock.now() - start >= kGifMaxLength)
      break;
    const Clock::time_point t0 = clock.now();  // the pace is kept from the request
    // The monitor unplugged (or changed): the recording ends with what it has.
    if (!grabber->monitor_unchanged(*monitor)) {
      log_line("gif", "the recording's monitor went away, stopping");
      monitor_gone = true;
      break;
    }
    try {
      grabber->grab(origin_x, origin_y, plan.region.width, plan.region.height, raw);
    } catch (const std::exception& e) {
      ++failures;
      last_failure = e.what();
      if (failures >= kGifMaxFailuresInARow) {
        log_line("gif", "capture_region failed " + std::to_string(failures) + "x, stopping: " + last_failure);
        break;
      }
      log_line("gif", "capture_region failed (#" + std::to_string(failures) + "), reusing last frame: " + last_failure);
      clock.sleep_until(t0 + plan.interval);
      continue;
    }
    failures = 0;
    // The frame shows the screen as it was when the server answered, which can be long after the request.
    const Clock::time_point grabbed_at = clock.now();
    if (cursor) draw_cursor(raw, origin_x, origin_y, *cursor);
    if (resizer) resizer->resize(raw, scaled);
    else std::swap(scaled, raw);
    make_opaque(scaled);

    if (!writer) {
      quantiser.emplace(scaled.pixels, kDefaultSampleFactor);
      // The file is moved into the captures folder as it is: made afresh with the mode a capture gets there
      // (its privacy while recording is the private temporary folder's).
      std::error_code gone;
      std::filesystem::remove(temp, gone);
      writer.emplace(create_temp_file(temp, 0644), plan.out_width, plan.out_height, quantiser->palette());
    }
    if (holding)
      writer->add_frame(held_indices, delays.next(std::chrono::duration_cast<milliseconds>(grabbed_at - held_at)));
    quantiser->map(scaled.pixels, indices);
    std::swap(indices, held_indices);
    std::swap(held, scaled);
    held_at = grabbed_at;
    holding = true;
    clock.sleep_until(t0 + plan.interval);
  }
  const Clock::time_point end = clock.now();

  if (args.flags.cancel->load() || !holding) {
    writer.reset();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    // Thirty failed grabs in a row before any frame: nothing to save, and the user must hear why.
    if (!holding && failures >= kGifMaxFailuresInARow && !args.flags.cancel->load())
      return Failure{"screen capture failed " + std::to_string(failures) + " times in a row", last_failure};
    if (!holding && monitor_gone && !args.flags.cancel->load())
      return Failure{"", "the recording's monitor was disconnected before its first frame"};
    return {};
  }
  writer->add_frame(held_indices, delays.next(std::chrono::duration_cast<milliseconds>(end - held_at)));
  writer->finish();

  const Instant now = now_instant();
  const std::filesystem::path folder = settings_save_location(app);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // An unplugged drive: the next GIF would reuse the temporary name, so this one is kept aside too.
  if (ec)
    return Failure{"the captures folder " + folder.string() + " could not be created",
                   ec.message() + " (os error " + std::to_string(ec.value()) + ") (the recording is still at " +
                       keep_unsaved_recording(temp, kept_recordings_dir(app), now, ".gif").string() + ")"};
  std::filesystem::path final_path;
  try {
    final_path = move_into_captures(temp, folder, now);
  } catch (const std::exception& e) {
    // The next GIF would reuse the temporary name: the finished one is kept aside and the user told where.
    return Failure{"", std::string(e.what()) + " (the recording is still at " +
                           keep_unsaved_recording(temp, kept_recordings_dir(app), now, ".gif").string() + ")"};
  }
  record_capture(app, final_path, held, plan.out_width, plan.out_height, timestamp_text(now), CaptureKind::kGif);
  return {};
}

}  // namespace morvane
