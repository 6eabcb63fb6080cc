#include "control/action_starts.hpp"

#include <cstddef>
#include <iterator>

#include "app/capture_failure.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"
#include "record/gif.hpp"
#include "record/video_session.hpp"
#include "scroll/session.hpp"

namespace morvane {

namespace {

constexpr ActionStart kStarts[] = {
    {Action::kArea, "area capture", [](App& app) { begin_capture_session(app, CaptureMode::kArea); }, false},
    {Action::kRepeatArea, "repeat area capture", capture_last_area, false},
    // The saved capture's record is not needed here.
    {Action::kFullscreen, "fullscreen capture", [](App& app) { (void)capture_fullscreen(app); }, false},
    {Action::kWindow, "window capture", capture_window_from_tray, false},  // reports its own failure
    {Action::kOcr, "ocr capture", [](App& app) { begin_capture_session(app, CaptureMode::kOcr); }, false},
    {Action::kScroll, "scroll capture", begin_scroll_capture, false},
    {Action::kConfirm, "scroll confirm", [](App& app) { stop_scroll_session(app, true); }, false},
    {Action::kCancel, "scroll cancel", [](App& app) { stop_scroll_session(app, false); }, false},
    {Action::kGif, "gif capture", begin_gif_capture, true},
    {Action::kVideo, "video capture", begin_video_capture, true},
};

// One entry for every action, in the enum's order (its values run from 1 to kVideo).
constexpr bool one_entry_each() {
  for (std::size_t i = 0; i < std::size(kStarts); ++i)
    if (static_cast<std::size_t>(kStarts[i].action) != i + 1) return false;
  return std::size(kStarts) == static_cast<std::size_t>(Action::kVideo);
}
static_assert(one_entry_each());

}  // namespace

const ActionStart& action_start(Action action) { return kStarts[static_cast<std::size_t>(action) - 1]; }

void tell_action_failure(App& app, const ActionStart& start, const std::string& error) {
  if (start.recording)
    report_recording_failure(app, error);
  else
    report_capture_failure(app, failure_message(start.what, error));
}

}  // namespace morvane
