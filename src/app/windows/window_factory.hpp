#pragma once
// The window factory: one function per kind of window, each of which re-uses the window of its label or
// builds it, places it and returns. Callable from any thread or task: each check-and-build runs as one
// piece of work on the main thread, so two concurrent calls for one label build one window. The shell's
// windows, looked up by label, are the only record; the pin counter in State is the one piece of our own.
//
// Positions and sizes handed in are physical pixels; a window is built at logical = physical / s and then
// set again in physical pixels. Functions that can fail throw CommandError with the text the caller
// passes on; failures of the operations on a built window (show, focus, move, ...) are ignored.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/capture_types.hpp"
#include "app/windows/geometry.hpp"
#include "base/percent_encode.hpp"
#include "platform/screen.hpp"

namespace morvane {

class App;

// A monitor as callers hand it to the overlays: id, physical rectangle, scale, primary flag.
using MonitorRect = MonitorDesc;

// --- Overlays and tool windows

// Emits "capture-reset", then shows one overlay per monitor ("capture-" + id), re-using the windows of an
// earlier session (or of the preload) and closing those of monitors that are gone; the primary monitor's
// overlay takes the focus. Each overlay gets the stored session's frozen pixels as its backdrop. A failed overlay is logged as
// "[overlay] monitor <id> failed: overlay build failed: <cause>"; throws the first such error when no
// overlay could be shown.
void show_capture_overlays(App& app, const std::vector<MonitorRect>& monitors);
// Hides every "capture-" window (kept for re-use, its frozen backdrop released) and waits until the
// display server has unmapped them.
void hide_capture_overlays(App& app);
// Builds the overlay of every monitor hidden, with its page loaded, so that the first capture after
// start-up pays no web process, page or canvas start. An overlay that exists is left as it is. `grab` takes
// the one warm-up shot of every monitor (the capture subsystem's capture_all_monitors; it may throw).
void preload_capture_overlays(App& app, const std::function<CaptureSession()>& grab);
// After a change of the monitors' layout or of the desktop's scale: the overlays waiting for the next
// capture follow it (those of monitors gone closed, a moved one placed, one of a new size or scale or a
// new monitor built hidden with its page drawn at that size), so that the next capture pays for none of
// it. Overlays on the screen are left. An overlay shown for a session is built anew there when its page
// was built for another scale.
void refresh_capture_overlays(App& app);
// The card, the OCR window and the recorder toolbars waiting hidden for another scale than the primary
// monitor's of `monitors` (the layout just read) are made again, so that the end of a capture begun right
// after a scale change (before the layout watch's quiet period ended) shows them at the new one; a card is
// made ahead again after one was shown in a window of its own. Cheap when nothing changed.
void remake_stale_standby_windows(App& app, const std::vector<MonitorRect>& monitors);
// For a recording that starts at once, whose first frames must not show the overlay: the first hides the
// overlays and answers when the 150 ms pause of close_qao_window ends, so that the recording's own windows
// open while the screen settles; the second waits for that moment.
std::chrono::steady_clock::time_point hide_capture_overlays_for_recording(App& app);
void wait_until_settled(std::chrono::steady_clock::time_point settled_at);
// The white flash over one monitor after a full-screen capture; none while one is showing.
void show_capture_flash(App& app, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                        float scale);
// Body of the flash's timer thread: 800 ms, then a close request for `flash` (fire and forget).
void flash_close_thread(App& app);
// Shows the quick-access overlay: the one on the screen again, the one in standby placed as a new one, or
// a new one.
void show_qao_window(App& app);
// Builds the quick-access overlay hidden, its page in standby and drawn once off the screen, so that a
// capture's card needs no web process, page or first frame of its own. One that exists is left alone.
void preload_qao_window(App& app);
// Takes the quick-access overlay off the screen (back to standby when it was made ahead, else closed),
// waits for it to be gone, then 150 ms, so it is not in the next screenshot. Returns at once when none
// is on the screen.
void close_qao_window(App& app);
void open_color_picker_window(App& app, std::string_view colour);  // throws "colour picker window failed: " + cause
void open_settings_window(App& app);        // throws "settings window failed: " + cause
void open_ocr_window(App& app);             // throws "ocr window failed: " + cause
// Builds the OCR window hidden, its page in standby (drawn once off the screen, empty), so that an OCR
// capture hands it the crop instead of loading a page.
void preload_ocr_window(App& app);
// An OCR capture's overlays came up (true) or went without a crop (false): the kept OCR window's page
// creates the next recognition's worker while the user selects, and ends it unused. Only changes are told;
// an OCR window that is not the kept one is told nothing.
void note_ocr_capture(App& app, bool open);
// The user closed the OCR window: the one made ahead goes back to standby, off the screen, and answers
// true; any other answers false and closes as windows do.
bool close_ocr_window_to_standby(App& app);
void open_annotate_window(App& app, std::string_view capture_path);    // "annotate window failed: "
void open_background_window(App& app, std::string_view capture_path);  // "background window failed: "

// --- Pins and recording windows

// A new pin ("pin-" + n) floating the capture, resized by its aspect ratio; throws "pin window failed: ".
void open_pin_window(App& app, std::string_view capture_path, std::uint32_t image_width, std::uint32_t image_height);
void close_pin_windows(App& app);
// Every pin clickable again, then "pins-unlocked".
void unlock_pins(App& app);

// A click-through border around the region and a controls window next to it. Throws "border window
// failed: " + cause (nothing is left open) or "controls window failed: " + cause (the border stays open
// for the caller to close with the pair's close function).
void open_gif_recording_windows(App& app, const MonitorArea& monitor, const DeviceRect& region,
                                std::uint64_t delay_ms);
void open_video_recording_windows(App& app, const MonitorArea& monitor, const DeviceRect& region,
                                  std::uint64_t delay_ms, bool microphone, bool system_audio);
// As above; answers the region to capture, whose height is cut when the controls had to go over it. On a
// controls failure it closes the border itself before throwing.
DeviceRect open_scroll_capture_windows(App& app, const MonitorArea& monitor, const DeviceRect& region);
// Close the border, then the controls, when open; safe to call any number of times.
void close_gif_recording_windows(App& app);
void close_video_recording_windows(App& app);
void close_scroll_capture_windows(App& app);
// Makes the GIF and video toolbars ahead, hidden, their pages in standby; each closing of a recording's
// windows makes its kind's again.
void preload_recorder_controls(App& app);
// The toolbars made ahead and waiting hidden, built for another scale than `scale_factor`, made again.
void remake_stale_recorder_controls(App& app, double scale_factor);
// A toolbar page made ahead reports its standby (its window's label; others are ignored).
void note_recorder_standby(App& app, std::string_view label);
// The quick-access card's or the OCR window's page made ahead reports its standby (others are ignored).
void note_page_standby(App& app, std::string_view label);
// Called just before a recording's first frame: toolbar controls of the kind that lie over the region
// (global physical pixels), where they were put for want of room or dragged, are hidden and the screen
// under them has had its pause to repaint. Answers whether it hid them.
bool clear_recorder_controls_from_region(App& app, PairKind kind, const DeviceRect& global_region);

}  // namespace morvane
