#pragma once
// The managed state: separately locked slots, created empty at start-up. `db` is set once by setup_app,
// before any command or maintenance thread runs, and never reset.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "app/capture_types.hpp"
#include "app/level_monitor_slot.hpp"
#include "app/sessions.hpp"
#include "app/shot_buffers.hpp"
#include "base/guarded.hpp"
#include "platform/hotkeys.hpp"

namespace morvane {

class Db;

struct State {
  Guarded<std::optional<CaptureSession>> capture_session;
  Guarded<std::optional<LastCapture>> last_capture;
  Guarded<std::optional<LastRegion>> last_region;
  Guarded<std::optional<std::string>> pending_ocr_image;
  Guarded<std::map<Hotkey, Action>> hotkeys;  // exactly the hotkeys registered by control/hotkeys.cpp and
  // scroll/transient_hotkeys.cpp
  // The accelerators of the configured shortcuts that the last registration could not register.
  Guarded<std::vector<std::string>> shortcut_failures;
  // Set (under the hotkeys lock) while the settings page's key recorder holds the grabs aside.
  std::atomic<bool> shortcuts_paused{false};
  Guarded<std::optional<GifSession>> gif_session;
  Guarded<std::optional<ScrollSession>> scroll_session;
  Guarded<std::optional<VideoSession>> video_session;
  // Told (on the recording's thread) each time a GIF or video session is claimed or its slot emptied;
  // the tray keeps its "Stop recording" in step with it (app/recording_watch.hpp).
  Guarded<std::function<void()>> recording_changed;
  // The recorder toolbars made ahead and not yet handed a recording, those of them whose pages reported
  // standby, and those handed the running recording, kept for the next once it closes
  // (app/windows/recording_windows.cpp).
  struct RecorderToolbarsAhead {
    std::set<std::string> built;
    std::set<std::string> standby;
    std::set<std::string> handed;
  };
  Guarded<RecorderToolbarsAhead> recorder_ahead;
  // The frozen screens' buffers between sessions: one per monitor of a desk of up to four.
  std::shared_ptr<ShotBufferPool> shot_buffers = ShotBufferPool::create(4);
  LevelMonitorSlot level_monitor;  // its own lock, never poisoned: it is only ever stored into or taken from
  std::shared_ptr<Guarded<Db>> db;  // null until setup_app has opened the database
  // The OCR window is the one made ahead (app/windows/tool_windows.cpp): it is handed each crop and kept.
  std::atomic<bool> ocr_window_kept{false};
  // The pages made ahead of the quick-access card and the OCR window have said they listen (standby):
  // until then an event handed to them could be missed.
  std::atomic<bool> qao_standby{false};
  std::atomic<bool> ocr_standby{false};
  // A card was shown in a window of its own (the one made ahead was stale or not listening): the next
  // capture makes one ahead again, or every card after it would be a page loaded after its capture.
  std::atomic<bool> qao_made_after{false};
  // An OCR capture's overlays are up and the kept OCR window was told so ("ocr-capture").
  std::atomic<bool> ocr_capture_open{false};
  // The capture overlays have been prepared ahead (once, after the main window first came up).
  std::atomic<bool> overlays_preloaded{false};
  // Held while the overlays are handed pictures (a session's, or the preload's warm-up grab), so that the
  // preload's never lands on the windows of a session that started meanwhile.
  std::mutex overlay_pictures;
  // The number of the next pin window; labels "pin-" + n are never re-used within the process.
  std::atomic<std::uint64_t> next_pin_number{1};
};

}  // namespace morvane
