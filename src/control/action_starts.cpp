#include "control/action_starts.hpp"

#include <cstddef>
#include <iterator>
#include <string_view>

#include "app/capture_failure.hpp"
#include "capture/session.hpp"
#include "capture/still.hpp"
#include "record/gif.hpp"
#include "record/video_session.hpp"
#include "scroll/session.hpp"

namespace morvane {

namespace {

// Adding an action: its enum member (app/action.hpp), its row here, and when it has a shortcut, the same
// row in the pages' SHORTCUT_DEFAULTS (web/src/shared/settings.ts): docs/hotkeys-and-tray.md.
constexpr ActionStart kStarts[] = {
    {Action::kArea, "area capture", [](App& app) { begin_capture_session(app, CaptureMode::kArea); }, false,
     ShortcutDefault{"area", "PrintScreen", "Capture Area"}},
    {Action::kRepeatArea, "repeat area capture", capture_last_area, false,
     ShortcutDefault{"repeatArea", "Ctrl+Alt+PrintScreen", "Repeat Last Area"}},
    // The saved capture's record is not needed here.
    {Action::kFullscreen, "fullscreen capture", [](App& app) { (void)capture_fullscreen(app); }, false,
     ShortcutDefault{"fullscreen", "Ctrl+PrintScreen", "Capture Fullscreen"}},
    {Action::kWindow, "window capture", capture_window_from_tray, false,  // reports its own failure
     ShortcutDefault{"window", "Shift+PrintScreen", "Capture Window"}},
    {Action::kOcr, "ocr capture", [](App& app) { begin_capture_session(app, CaptureMode::kOcr); }, false,
     ShortcutDefault{"ocr", "Alt+PrintScreen", "OCR Text"}},
    {Action::kScroll, "scroll capture", begin_scroll_capture, false,
     ShortcutDefault{"scroll", "Ctrl+Shift+PrintScreen", "Scrolling Capture"}},
    {Action::kConfirm, "scroll confirm", [](App& app) { stop_scroll_session(app, true); }, false, std::nullopt},
    {Action::kCancel, "scroll cancel", [](App& app) { stop_scroll_session(app, false); }, false, std::nullopt},
    {Action::kGif, "gif capture", begin_gif_capture, true, std::nullopt},
    {Action::kVideo, "video capture", begin_video_capture, true, std::nullopt},
};

// Whether `A` is one of Action's members: in the function's own name the compiler spells a value that
// names none as a cast, "(morvane::Action)11", and a member as "morvane::Action::kVideo".
template <Action A>
constexpr bool names_a_member() {
  return std::string_view(__PRETTY_FUNCTION__).find("Action)") == std::string_view::npos;
}

// One entry for every action, in the enum's order (its values run from 1 without a gap), and no member
// after the last row.
constexpr bool one_entry_each() {
  for (std::size_t i = 0; i < std::size(kStarts); ++i)
    if (static_cast<std::size_t>(kStarts[i].action) != i + 1) return false;
  return true;
}
static_assert(one_entry_each(), "kStarts must have one row per Action, in the enum's order");
static_assert(names_a_member<static_cast<Action>(std::size(kStarts))>() &&
                  !names_a_member<static_cast<Action>(std::size(kStarts) + 1)>(),
              "an Action after the last row of kStarts has no row");

// No two shortcuts share a settings member or a default key (none is no key).
constexpr bool shortcuts_distinct() {
  for (std::size_t i = 0; i < std::size(kStarts); ++i)
    for (std::size_t j = i + 1; j < std::size(kStarts); ++j) {
      const auto& a = kStarts[i].shortcut;
      const auto& b = kStarts[j].shortcut;
      if (a && b && (a->name == b->name || (!a->accelerator.empty() && a->accelerator == b->accelerator)))
        return false;
    }
  return true;
}
static_assert(shortcuts_distinct());

}  // namespace

const ActionStart& action_start(Action action) { return kStarts[static_cast<std::size_t>(action) - 1]; }

std::span<const ActionStart> action_starts() { return kStarts; }

void tell_action_failure(App& app, const ActionStart& start, const std::string& error) {
  if (start.recording)
    report_recording_failure(app, error);
  else
    report_capture_failure(app, failure_message(start.what, error));
}

}  // namespace morvane
