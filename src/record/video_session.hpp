#pragma once
// The video recording session: its slot, the start road from the overlay, the stop, and the thread that
// runs the recording and clears up after it.
#include <cstdint>
#include <functional>
#include <string>

#include "app/capture_types.hpp"
#include "app/sessions.hpp"
#include "record/video_options.hpp"

namespace morvane {

class App;

bool video_session_active(App& app);
// Without saving, cancel is set before stop; nothing happens without a session or with a poisoned slot.
void stop_video_session(App& app, bool save);

// The commands' logic; each throws CommandError with the text the page receives.
// "already recording", encoder_not_found_text (ffmpeg.hpp), or the capture session's own failure.
void begin_video_capture(App& app);
void complete_video_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const VideoOptions& options);
struct VideoThreadInput {
  std::uint32_t monitor_id = 0;
  DeviceRect rect;
  VideoOptions options;
  VideoSession flags;
};
// Stores the session in the empty slot (and tells the recording watcher), or throws CommandError
// "already recording" or the poisoned-lock text; release_video_slot empties it again.
void claim_video_slot(App& app, const VideoSession& flags);
void release_video_slot(App& app);
// Starts the detached thread of a session already in the slot. A thread that cannot be started empties the
// slot and fails with "failed to spawn thread". `start_thread` (tests) replaces spawn_detached.
using ThreadStarter = std::function<bool(std::function<void()>)>;
void start_video_thread(App& app, const VideoThreadInput& input, const ThreadStarter& start_thread = {});
// Both: claims the slot and starts the thread.
void start_video_recording(App& app, std::uint32_t monitor_id, const DeviceRect& rect, const VideoOptions& options,
                           const ThreadStarter& start_thread = {});
// Runs the recording, then empties the slot, closes the recording windows and reports a failure
// ("[video] recording failed: " on standard error, "recording-error" with the first line).
void video_recording_thread(App& app, const VideoThreadInput& input);

}  // namespace morvane
