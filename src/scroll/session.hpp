#pragma once
// The scrolling capture: the managed session (stop and cancel flags), its start and stop, the worker
// thread that grabs the region every 50 ms and stitches it, and the completing commands' logic. The
// worker gets its frames and its time through ScrollWorkerSources, so that tests can script both.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/capture_types.hpp"
#include "app/sessions.hpp"
#include "base/loop_clock.hpp"
#include "base/result.hpp"
#include "platform/screen.hpp"

namespace morvane {

class App;

inline constexpr std::uint32_t kScrollMaxHeightRows = 29'999;
inline constexpr std::uint32_t kScrollMinSessionHeight = 50;  // lower selections are saved as stills at once
inline constexpr std::uint32_t kScrollMinSide = 8;

inline constexpr const char* kNoticeMaxHeight = "Reached the maximum capture height — saved what was captured.";
inline constexpr const char* kNoticeSkipped =
    "Scrolling capture saved, but some content was skipped (scrolled too fast). Marked spots show where.";
inline constexpr const char* kNoticeInterrupted = "Screen capture was interrupted — saved what was captured so far.";

struct ScrollWorkerSources {
  // Opens the grabber for the worker's own use; throws std::runtime_error with the cause.
  std::function<std::unique_ptr<ScreenGrabber>()> open_grabber;
  LoopClock* clock = nullptr;
};

// What the region showed as the selection overlay went: the page under it when the screen was frozen, and
// the overlay's own last picture of the region. The first frame waits for the screen to stop showing the
// latter (the windows under an overlay are drawn again in their own time).
struct ScrollStartScreens {
  std::shared_ptr<const RgbaImage> frozen;
  std::shared_ptr<const RgbaImage> overlay;
};

struct ScrollSessionArgs {
  std::uint32_t monitor_id = 0;
  DeviceRect rect;  // device pixels relative to the monitor's top-left corner
  ScrollSession flags;
  ScrollStartScreens screens;  // no overlay picture: the first grab is the first frame
};

// --- The session slot

bool scroll_session_active(App& app);
// Sets cancel first when not saving, then stop; nothing without a session or with a poisoned slot.
void stop_scroll_session(App& app, bool save);
// Stores a new session and starts its detached worker. Throws CommandError "already capturing" or the
// poisoned-lock text; when no thread can be started the slot is emptied again, the scroll windows are
// closed (nobody else would) and it throws "failed to spawn scroll capture thread".
void start_scroll_session(App& app, std::uint32_t monitor_id, const DeviceRect& rect, ScrollStartScreens screens = {});

// --- The commands' logic (each throws CommandError with the text the page receives)

void begin_scroll_capture(App& app);
void complete_scroll_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect);

// --- The worker

// The region grabbed: x and y not below 0, sides at least 8, slid back inside the monitor when the
// minimum pushed it over the far edge.
DeviceRect scroll_capture_rect(const DeviceRect& rect, const MonitorDesc& monitor);

// Hotkeys on, the session, hotkeys off, slot emptied, failure reported ("[scroll] capture failed: " and
// "scroll-error"), windows closed.
void scroll_capture_thread(App& app, const ScrollSessionArgs& args, const ScrollWorkerSources& sources);
// The capture itself; ok when saved or cancelled.
Result<> scroll_session_thread(App& app, const ScrollSessionArgs& args, const ScrollWorkerSources& sources);

}  // namespace morvane
