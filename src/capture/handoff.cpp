/*
 * Hands overlay choices to tool windows instead of saving them. complete_ocr_capture takes the
 * session out of its slot, crops the chosen area and hides the overlays. It then stores the crop
 * as a PNG data URL in pending_ocr_image, which get_ocr_image copies out later. pick_color and
 * cancel_capture both empty the session slot and hide the overlays.
 */
#include "capture/handoff.hpp"

#include "app/app.hpp"
#include "app/capture_failure.hpp"
#include "app/windows/window_factory.hpp"
#include "base/command_error.hpp"
#include "base/png.hpp"
#include "capture/session.hpp"

namespace morvane {

void complete_ocr_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect) {
  std::string url;
  {
    // Taking the session leaves the slot empty, so a second completion fails with "no active
    // capture session".
    CaptureSession session = take_capture_session(app);
    const RgbaImage crop = crop_from_session(session, monitor_id, rect);
    // Replacing the session drops this function's hold on the monitor shots before the PNG is
    // encoded.
    session = CaptureSession{};
    hide_capture_overlays(app);
    try {
      url = png_data_url(crop);
    } catch (const std::exception& e) {
      // The overlay page that asked is off the screen now: its reply reaches no one.
      report_capture_failure(app, failure_message("ocr capture", e.what()));
      note_ocr_capture(app, false);
      // The failure is reported to the app, since the page gets no reply, and then rethrown to the
      // command caller.
      throw;
    }
  }
  {
    auto slot = app.state().pending_ocr_image.lock();
    *slot = std::move(url);
  }
  // The worker made during the selection takes this crop.
  app.state().ocr_capture_open = false;
  open_ocr_window(app);
}

std::string get_ocr_image(App& app) {
  std::optional<std::string> image;
  {
    auto slot = app.state().pending_ocr_image.lock();
    // The image is copied rather than moved, so it stays pending for later reads.
    image = *slot;
  }
  if (!image) throw CommandError("no OCR capture pending");
  return std::move(*image);
}

void pick_color(App& app, std::string_view hex) {
  // lock_unless_poisoned yields nothing on a poisoned slot. The reset is then skipped, and hiding
  // the overlays and opening the picker still happen.
  if (auto slot = app.state().capture_session.lock_unless_poisoned()) (*slot)->reset();
  hide_capture_overlays(app);
  note_ocr_capture(app, false);
  open_color_picker_window(app, hex);
}

void cancel_capture(App& app) {
  if (auto slot = app.state().capture_session.lock_unless_poisoned()) (*slot)->reset();
  hide_capture_overlays(app);
  note_ocr_capture(app, false);
  app.shell().emit("capture-cancelled", nullptr);
}

}  // namespace morvane
