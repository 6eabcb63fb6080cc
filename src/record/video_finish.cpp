// The end of a video recording: stop the encoder and the audio, decide between failure, discard and save,
// then mux or move the file into the captures folder and register it.
#include "record/video_finish.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <system_error>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "capture/file_names.hpp"
#include "capture/register.hpp"
#include "record/ffmpeg.hpp"
#include "record/i420.hpp"
#include "record/temp_files.hpp"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

void emit(App& app, std::string_view event, const Json& payload) { app.shell().emit(event, payload); }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void remove_recording_temps(const RecordingRun& run, const FinishedTracks& tracks) {
  remove_quietly(run.temp_video);
  if (tracks.mic) remove_quietly(tracks.mic->path);
  if (tracks.system) remove_quietly(tracks.system->path);
}

// A recording that could not be saved is kept aside, tracks and all, out of the sweep's reach.
// Answers where the video is now.
std::filesystem::path keep_out_of_sweep(const RecordingRun& run, const FinishedTracks& tracks, Instant at) {
  if (tracks.mic) keep_unsaved_recording(tracks.mic->path, run.kept_dir, at, "-mic.pcm");
  if (tracks.system) keep_unsaved_recording(tracks.system->path, run.kept_dir, at, "-system.pcm");
  return keep_unsaved_recording(run.temp_video, run.kept_dir, at, run.temp_video.extension().string());
}

// A folder "<captures>/.morvane-mux-XXXXXX" made afresh (mode 0700) for one mux's output; removed, with
// whatever is left in it, when done. Throws std::runtime_error with the cause.
struct MuxFolder {
  explicit MuxFolder(const std::filesystem::path& captures) {
    std::string name = (captures / ".morvane-mux-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("creating " + name + " failed: " + errno_text(errno));
    dir = name;
  }
  ~MuxFolder() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
    std::filesystem::remove(dir, ec);
  }
  MuxFolder(const MuxFolder&) = delete;
  MuxFolder& operator=(const MuxFolder&) = delete;
  std::filesystem::path dir;
};

// Puts a finished file into the captures folder under the first free name for this second.
std::filesystem::path place_recording(const std::filesystem::path& from, const std::filesystem::path& folder,
                                      Instant at, std::string_view extension) {
  return place_under_free_name(folder, recording_file_name, at, extension,
                               [&](const std::filesystem::path& target) { return move_file_new(from, target); });
}

Failure kept_failure(const std::string& step, const std::filesystem::path& kept, const std::string& cause) {
  return Failure{step + " (the recording is still at " + kept.string() + ")", cause};
}

// Whether an MP4 of what was recorded gets its index in front (kFastStartMaxBytes).
bool index_first(const RecordingRun& run, const FinishedTracks& tracks) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto* path : {&run.temp_video, tracks.mic ? &tracks.mic->path : nullptr,
                           tracks.system ? &tracks.system->path : nullptr})
    if (path) {
      const auto size = std::filesystem::file_size(*path, ec);
      if (!ec) total += size;
    }
  return total < kFastStartMaxBytes;
}

// The mux of the video with the surviving tracks into `part`: each track placed by its start against the
// video's time 0, the first frame's grab.
std::vector<std::string> mux_args(const RecordingRun& run, const FinishedTracks& tracks,
                                  const std::filesystem::path& part) {
  const Clock::time_point video_start = run.encoder->first_frame_at().value_or(run.loop_start);
  auto input = [&](const std::optional<FinishedTrack>& t) -> std::optional<AudioInput> {
    if (!t) return std::nullopt;
    return AudioInput{t->path, std::chrono::duration<double>(t->started_at - video_start).count()};
  };
  return build_mux_args(run.temp_video, input(tracks.mic), input(tracks.system), part, index_first(run, tracks));
}

// An encoder that failed mid-recording (killed, crashed, stuck, its disk full) leaves what it wrote:
// Matroska cut short, which plays up to its last written cluster. It is kept aside and named on the
// failure's first line, the one the user is shown. A video with nothing in it holds nothing to keep.
Failure fail_keeping_what_was_written(const RecordingRun& run, const FinishedTracks& tracks, Instant at,
                                      const std::string& failure) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(run.temp_video, ec);
  if (run.frames_accepted == 0 || ec || size == 0) {
    remove_recording_temps(run, tracks);
    return Failure{"", failure};
  }
  // Copied into a whole file (the tracks muxed in when there are any), which a player reads without
  // stumbling at a cut cluster; where that fails (a full disk), the cut file and its tracks are kept.
  std::filesystem::path kept;
  const std::filesystem::path part = run.temp_video.parent_path() /
                                     (run.temp_video.stem().string() + "-whole" + run.temp_video.extension().string());
  try {
    run_mux(run.ffmpeg,
            tracks.mic || tracks.system ? mux_args(run, tracks, part) : build_remux_args(run.temp_video, part), part);
    kept = keep_unsaved_recording(part, run.kept_dir, at, part.extension().string());
    if (kept != part) remove_recording_temps(run, tracks);
  } catch (const std::exception& e) {
    log_line("recording", std::string("what was recorded was not copied into a whole file: ") + e.what());
    kept.clear();
  }
  if (kept.empty()) kept = keep_out_of_sweep(run, tracks, at);
  const std::size_t line_end = std::min(failure.find('\n'), failure.size());
  return Failure{"", failure.substr(0, line_end) + " (what was recorded is kept at " + kept.string() + ")" +
                         failure.substr(line_end)};
}

// Where the time from Stop to saved went, for the log: a long save on a busy machine is then told apart
// (an encoder still working through what it was given, the tracks' encoders, the copy of the file).
struct FinishTimes {
  Clock::time_point began = Clock::now();
  Clock::duration queue{}, encoder{}, tracks{}, mux{}, place{}, record{};
  std::string mux_kind = "none";

  void log(const std::filesystem::path& saved) const {
    const auto s = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    log_format("recording",
               "saved %s in %.2f s: encoder's queue %.2f s, encoder's end %.2f s, tracks %.2f s, mux %.2f s (%s), "
               "placing %.2f s, registering %.2f s",
               saved.filename().c_str(), s(Clock::now() - began), s(queue), s(encoder), s(tracks), s(mux),
               mux_kind.c_str(), s(place), s(record));
  }
};

// Times one step of the finish into `into`.
template <typename F>
auto timed(Clock::duration& into, F&& step) {
  const auto began = Clock::now();
  struct Add {
    Clock::duration& into;
    Clock::time_point began;
    ~Add() { into += Clock::now() - began; }
  } add{into, began};
  return step();
}

// Warns about what is missing, then muxes or moves the file into the captures folder and registers it.
Result<> save_recording(App& app, RecordingRun& run, const FinishedTracks& tracks, const VideoOptions& options,
                        const VideoSources& sources, FinishTimes& times) {
  if (run.kept_failing) emit(app, "recording-warning", Json{{"message", kKeptFailingWarning}});
  if (run.monitor_gone) emit(app, "recording-warning", Json{{"message", kMonitorGoneWarning}});
  if (options.mic_enabled && !tracks.mic) emit(app, "recording-warning", Json{{"message", kMicMissingWarning}});
  if (options.system_enabled && !tracks.system)
    emit(app, "recording-warning", Json{{"message", kSystemMissingWarning}});

  const Instant at = sources.wall_clock();
  const std::filesystem::path folder = settings_save_location(app);
  {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An unplugged drive: the next recording would truncate the temporary files, so they are kept aside.
    if (ec)
      return kept_failure("the captures folder " + folder.string() + " could not be created",
                       keep_out_of_sweep(run, tracks, at), ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  }
  const VideoParams& p = run.params;

  // The mux (or the remux into MP4) writes into a hidden folder of its own in the captures folder, made
  // for it now, so it never writes through a name someone else put there; the file then takes the first
  // free name: an earlier recording of the same second is never replaced.
  const bool has_tracks = tracks.mic || tracks.system;
  const bool remux = !has_tracks && p.temp_ext != p.container_ext;
  std::filesystem::path saved;
  if (has_tracks || remux) {
    std::optional<MuxFolder> mux_folder;
    try {
      mux_folder.emplace(folder);
    } catch (const std::exception& e) {
      return kept_failure("saving to the captures folder failed", keep_out_of_sweep(run, tracks, at), e.what());
    }
    const std::filesystem::path part = mux_folder->dir / ("recording." + p.container_ext);
    const std::vector<std::string> args =
        has_tracks ? mux_args(run, tracks, part) : build_remux_args(run.temp_video, part, index_first(run, tracks));
    times.mux_kind = std::string(has_tracks ? "tracks muxed in" : "remuxed") +
                     (std::find(args.begin(), args.end(), "+faststart") != args.end() ? ", index in front" : "");
    try {
      timed(times.mux, [&] { run_mux(run.ffmpeg, args, part); });
    } catch (const std::exception& e) {
      // Failed, or never started: either way the temporary files are kept aside from the next recording.
      // run_mux's texts are "<step>: <cause>".
      const std::string what = e.what();
      const std::filesystem::path kept = keep_out_of_sweep(run, tracks, at);
      const std::size_t colon = what.find(": ");
      if (colon == std::string::npos) return Failure{"", what + " (the recording is still at " + kept.string() + ")"};
      return kept_failure(what.substr(0, colon), kept, what.substr(colon + 2));
    }
    try {
      saved = timed(times.place, [&] { return place_recording(part, folder, at, p.container_ext); });
    } catch (const std::exception& e) {
      remove_quietly(part);
      const std::filesystem::path kept = keep_out_of_sweep(run, tracks, at);
      return kept_failure("saving to the captures folder failed", kept, e.what());
    }
    remove_recording_temps(run, tracks);
  } else {
    try {
      saved = timed(times.place, [&] { return place_recording(run.temp_video, folder, at, p.container_ext); });
    } catch (const std::exception& e) {
      const std::filesystem::path kept = keep_out_of_sweep(run, tracks, at);
      return Failure{"saving to the captures folder failed", std::string(e.what()) + " (the recording is still at " +
                                                                 kept.string() + ")"};
    }
  }
  if (sources.stats) sources.stats->saved = saved;

  std::optional<RgbaImage> preview;
  if (run.last_frame) preview = i420_to_rgba(run.last_frame->data(), p.width, p.height);
  run.last_frame.reset();
  const std::string created_at = timestamp_text(at);
  timed(times.record, [&] { record_capture(app, saved, preview, p.out_width, p.out_height, created_at, CaptureKind::kVideo); });
  times.log(saved);
  return {};
}

}  // namespace

Result<> finish_video_recording(App& app, RecordingRun& run, const std::atomic<bool>& cancel,
                                const VideoOptions& options, const VideoSources& sources) {
  // --- Stopping, in the encoder's ending order.
  FinishTimes times;
  Encoder::Result result;
  try {
    result = run.encoder->finish([&] { run.audio.request_stop(); });
  } catch (const std::exception& e) {
    return Failure{"", e.what()};  // the temporary files stay; the tracks were told to stop
  }
  if (sources.stats) {
    sources.stats->first_grabbed = run.encoder->first_frame_at();
    sources.stats->first_written = run.encoder->first_frame_written_at();
    const auto& u = result.usage;
    sources.stats->encoder_cpu_s = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  if (!run.end_error && result.write_error) run.end_error = result.write_error;
  times.queue = result.queue_written;
  times.encoder = result.encoder_ended;
  const FinishedTracks tracks = timed(times.tracks, [&] { return run.audio.stop(); });
  if (sources.stats) {
    if (tracks.mic) sources.stats->mic_started = tracks.mic->started_at;
    if (tracks.system) sources.stats->system_started = tracks.system->started_at;
  }

  // --- Deciding: a cancel never hides a failure.
  if (result.killed_stuck) {
    return fail_keeping_what_was_written(run, tracks, sources.wall_clock(),
                                         encoder_failure_text(kEncoderStuckText, result.error_tail));
  }
  if (run.end_error) {
    // A write that failed because ffmpeg was killed is told by the kill, its cause.
    const bool killed = result.status.kind == ExitStatus::Kind::kSignaled;
    return fail_keeping_what_was_written(run, tracks, sources.wall_clock(),
                                         killed ? encoder_exit_text(result.status, result.error_tail)
                                                : encoder_failure_text(*run.end_error, result.error_tail));
  }
  if (cancel.load()) {
    remove_recording_temps(run, tracks);
    return {};
  }
  if (run.frames_accepted == 0) {
    remove_recording_temps(run, tracks);
    return Failure{"", "nothing was captured"};
  }
  if (!result.status.success())
    return fail_keeping_what_was_written(run, tracks, sources.wall_clock(),
                                         encoder_exit_text(result.status, result.error_tail));

  // --- Saving. A recording the low-disk check stopped says so once it is saved, or why it is not.
  Result<> saved = save_recording(app, run, tracks, options, sources, times);
  if (!run.low_disk) return saved;
  if (!saved.ok()) return Failure{kLowDiskNotSavedStep, saved.failure().text()};
  emit(app, "recording-warning", Json{{"message", kLowDiskWarning}});
  return {};
}

}  // namespace morvane
