#include "record/video_session.hpp"

#include <pthread.h>

#include <exception>
#include <future>
#include <thread>

#include "app/app.hpp"
#include "app/capture_failure.hpp"
#include "app/recording_watch.hpp"
#include "app/settings.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "base/task_pool.hpp"
#include "capture/session.hpp"
#include "record/cursor.hpp"
#include "record/ffmpeg.hpp"
#include "record/session_slot.hpp"
#include "record/temp_files.hpp"
#include "record/video_recording.hpp"

namespace morvane {

namespace {

void emit_error(App& app, const std::string& message) { report_recording_failure(app, message); }

std::filesystem::path desktop_temp(App& app) {
  return app.platform().desktop ? app.platform().desktop->temp_dir() : system_temp_dir();
}

}  // namespace

VideoSources platform_video_sources(App& app, LoopClock& clock) {
  VideoSources s;
  s.monitors = [&app] {
    if (!app.platform().screen) throw std::runtime_error("no screen-capture facility");
    return app.platform().screen->monitors();
  };
  s.open_grabber = [&app]() -> std::unique_ptr<ScreenGrabber> {
    if (!app.platform().screen) throw std::runtime_error("no screen-capture facility");
    return app.platform().screen->open_grabber();
  };
  s.temp_free_bytes = [&app] { return temp_free_bytes(desktop_temp(app)); };
  s.temp_dir = [&app] { return recording_temp_dir(app); };
  s.ffmpeg = [&app] { return locate_ffmpeg(app); };
  s.hardware_available = nvenc_available;
  // The pointer's own display connection is opened on the recording thread, before its clock, and only
  // when the recording draws it.
  auto cursor = std::make_shared<std::unique_ptr<CursorSource>>();
  s.prepare_cursor = [&app, cursor] {
    if (*cursor || !app.platform().screen) return;
    *cursor = app.platform().screen->open_cursor_source();
    (*cursor)->state();  // a source connects at its first question
  };
  s.draw_cursor = [prepare = s.prepare_cursor, cursor](ScreenPixels& frame, std::int32_t x, std::int32_t y) {
    prepare();
    if (*cursor) draw_cursor(frame, x, y, **cursor);
  };
  s.start_audio = [&app](const VideoOptions& o) {
    // The options' "micDevice" when given (the empty text included), else the setting.
    std::optional<std::string> device = o.mic_device;
    if (!device) device = settings_mic_device(app);
    return audio_recorder_start(app, o.mic_enabled, o.system_enabled, std::move(device), locate_ffmpeg(app));
  };
  s.wall_clock = now_instant;
  s.clock = &clock;
  return s;
}

bool video_session_active(App& app) { return session_running(app.state().video_session); }

void stop_video_session(App& app, bool save) { request_session_stop(app.state().video_session, save); }

void begin_video_capture(App& app) {
  if (video_session_active(app)) throw CommandError("already recording");
  std::string ffmpeg = locate_ffmpeg(app);
  if (!ffmpeg_works(ffmpeg)) throw CommandError(encoder_not_found_text(app));
  // The hardware probe takes a fraction of a second: its answer is usually cached before the recording
  // needs it. Without a thread it simply runs then.
  (void)spawn_detached([ffmpeg] { encoder_probe_thread(ffmpeg); });
  begin_capture_session(app, CaptureMode::kVideo);
}

void complete_video_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const VideoOptions& options) {
  trace_step("video: complete");
  MonitorArea monitor;
  {
    CaptureSession session = take_capture_session(app);
    const MonitorShot* shot = find_monitor_shot(session, monitor_id);
    if (!shot) throw CommandError("monitor not found");
    const MonitorDesc& m = shot->monitor;
    monitor = MonitorArea{m.x, m.y, m.width, m.height, m.scale_factor};
  }  // the frozen pixels are released: a recording grabs the live screen

  // The encoder's test (a process start: 130-250 ms on a busy machine) runs while the overlay hides, the
  // recording's windows open and the screen settles: waited for before the windows, it held Stop back.
  std::future<bool> works = std::async(std::launch::async, [&app] { return ffmpeg_works(locate_ffmpeg(app)); });
  // Hidden whatever the test said; the pause keeps the overlay out of a recording that starts at once.
  const auto settled_at = hide_capture_overlays_for_recording(app);
  trace_step("video: overlays hidden");
  // The session is in its slot before the toolbar can show Stop: a stop from then on is kept in its flags
  // and seen by the thread, however early it comes.
  VideoThreadInput input{monitor_id, rect, options, VideoSession{}};
  try {
    claim_video_slot(app, input.flags);
  } catch (const std::exception& e) {
    emit_error(app, std::string("Video recording failed to start: ") + e.what());
    throw;
  }
  try {
    open_video_recording_windows(app, monitor, rect, options.delay_ms, options.mic_enabled, options.system_enabled);
  } catch (const std::exception& e) {
    release_video_slot(app);
    // A controls failure leaves our new border open. A border that failed may be a running recording's
    // (its label is taken): that one is not ours to close.
    if (std::string_view(e.what()).starts_with("controls window failed: ")) close_video_recording_windows(app);
    throw;
  }
  // The recording's windows, outside the region, opened while the screen settled.
  trace_step("video: windows opened");
  if (!works.get()) {
    release_video_slot(app);
    close_video_recording_windows(app);
    const std::string refusal = encoder_not_found_text(app);
    emit_error(app, refusal);
    throw CommandError(refusal);
  }
  trace_step("video: encoder tested");
  wait_until_settled(settled_at);
  trace_step("video: settled");
  try {
    start_video_thread(app, input);
  } catch (const std::exception& e) {
    close_video_recording_windows(app);
    emit_error(app, std::string("Video recording failed to start: ") + e.what());
    throw CommandError(e.what());
  }
}

void claim_video_slot(App& app, const VideoSession& flags) {
  claim_session_slot(app.state().video_session, flags, "already recording");
  recording_changed(app);
}

void release_video_slot(App& app) {
  empty_session_slot(app.state().video_session);
  recording_changed(app);
}

void start_video_thread(App& app, const VideoThreadInput& input, const ThreadStarter& start_thread) {
  auto body = [&app, input] { video_recording_thread(app, input); };
  if (start_thread ? start_thread(body) : spawn_detached(body)) return;
  // Nothing would ever empty the slot, and every later start would answer "already recording".
  release_video_slot(app);
  throw CommandError("failed to spawn thread");
}

void start_video_recording(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const VideoOptions& options,
                           const ThreadStarter& start_thread) {
  VideoThreadInput input{monitor_id, rect, options, VideoSession{}};
  claim_video_slot(app, input.flags);
  start_video_thread(app, input, start_thread);
}

void video_recording_thread(App& app, const VideoThreadInput& input) {
  pthread_setname_np(pthread_self(), "video-recording");  // how a profiler or the benchmark finds it
  std::optional<Failure> failure;
  try {
    MonotonicClock clock;
    if (Result<> recorded = run_video_recording(app, input.monitor_id, input.rect, input.options, input.flags,
                                                platform_video_sources(app, clock));
        !recorded.ok())
      failure = recorded.failure();
  } catch (const std::exception& e) {
    failure = Failure{"", e.what()};
  } catch (...) {
    failure = Failure{"", "unknown error"};
  }
  release_video_slot(app);
  close_video_recording_windows(app);
  if (failure) {
    const std::string text = failure->text();
    log_format("video", "recording failed: %s", text.c_str());
    emit_error(app, "Video recording failed: " + first_error_line(text));
  }
}

}  // namespace morvane
