#pragma once
// GIF recording: the managed session, its start and stop, the completing command's logic, and the worker
// that grabs a region at up to 30 frames a second for at most a minute into a temporary GIF, then moves
// it into the captures folder and registers it. The worker takes its frames, pointer and time from
// GifWorkerSources, so tests can script all three.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture_types.hpp"
#include "app/recording_limits.hpp"
#include "app/sessions.hpp"
#include "base/loop_clock.hpp"
#include "base/result.hpp"
#include "platform/cursor.hpp"
#include "platform/screen.hpp"

namespace morvane {

class App;

inline constexpr std::uint32_t kGifMaxFps = 30;
inline constexpr std::uint32_t kGifMinSide = 8;
inline constexpr std::uint32_t kGifMaxOutputSide = 1000;
inline constexpr std::uint32_t kGifMinScalePct = 10;
inline constexpr std::uint32_t kGifMaxScalePct = 100;
inline constexpr std::chrono::milliseconds kGifMaxCountdown{10'000};
inline constexpr std::chrono::milliseconds kGifCountdownPoll{25};
inline constexpr int kGifMaxFailuresInARow = 30;
inline constexpr std::uint16_t kGifMinDelayCs = 2;
inline constexpr std::uint16_t kGifMaxDelayCs = 500;

struct GifRecordOptions {
  std::uint32_t fps = 0;
  bool cursor = false;
  std::uint64_t delay_ms = 0;
  std::uint32_t scale_pct = 0;
};

// What a recording does, from its options: computed once before it starts.
struct GifPlan {
  DeviceRect region;  // x, y not below 0; sides at least 8
  std::uint32_t fps = 1;
  std::chrono::milliseconds interval{1000};
  double scale = 1.0;
  std::uint32_t out_width = 1;
  std::uint32_t out_height = 1;
  std::chrono::milliseconds countdown{0};
};
GifPlan plan_gif_recording(const DeviceRect& rect, const GifRecordOptions& options);

// Frame delays in hundredths of a second. A GIF frame's delay is how long it stays up, so each frame gets
// the time until the next one was captured; the sub-hundredth remainder is carried to the next frame, so
// delays add up to the wall time. Clamped to 2..500; time given to a frame raised to the minimum is
// taken back from the next ones, time cut off by the maximum is dropped.
class GifFrameDelays {
 public:
  std::uint16_t next(std::chrono::milliseconds shown);

 private:
  std::int64_t carry_ms_ = 0;
};

struct GifWorkerSources {
  // Each opened once, on the worker's thread; throws std::runtime_error with the cause.
  std::function<std::unique_ptr<ScreenGrabber>()> open_grabber;
  std::function<std::unique_ptr<CursorSource>()> open_cursor;
  LoopClock* clock = nullptr;
};

struct GifWorkerArgs {
  std::uint32_t monitor_id = 0;
  DeviceRect rect;  // relative to the monitor's top-left corner
  GifRecordOptions options;
  GifSession flags;
};

// --- The session slot

bool gif_session_active(App& app);
// Sets cancel first when not saving, then stop; nothing without a session or with a poisoned slot.
void stop_gif_session(App& app, bool save);
// Stores the session in the empty slot (and tells the recording watcher), or throws "already recording" or the
// poisoned-lock text; release_gif_slot empties it again.
void claim_gif_slot(App& app, const GifSession& flags);
void release_gif_slot(App& app);
// Starts the detached worker of a session already in the slot; when no thread can be started the slot is
// emptied again and it throws "failed to spawn GIF recording thread".
void start_gif_worker(App& app, const GifWorkerArgs& args);
// Both: stores a new session and starts its detached worker. Throws "already recording"
// or the poisoned-lock text; when no thread can be started the slot is emptied again and it throws
// "failed to spawn GIF recording thread".
void start_gif_session(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const GifRecordOptions& options);

// --- The commands' logic (each throws CommandError with the text the page receives)

void begin_gif_capture(App& app);
void complete_gif_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const GifRecordOptions& options);

// --- The worker

// The recording, then the slot emptied, the windows closed and a failure reported ("[gif] recording
// failed: " and "recording-error" "GIF recording failed: " + its first line).
void gif_recording_thread(App& app, const GifWorkerArgs& args, const GifWorkerSources& sources);
// The recording itself: ok when saved, cancelled or stopped before the first frame; else what failed.
Result<> run_gif_recording(App& app, const GifWorkerArgs& args, const GifWorkerSources& sources);

// The first line of an error text without a trailing carriage return, or "unknown error" when empty.
std::string first_line_of(const std::string& text);

}  // namespace morvane
