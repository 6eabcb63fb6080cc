#pragma once
// The choices on the overlays that go to a tool window instead of being saved: an area for text
// recognition, a colour for the colour picker.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/capture_types.hpp"

namespace morvane {

class App;

// Crops the area into the pending OCR image (a PNG data URL) and opens or reloads the OCR window.
void complete_ocr_capture(App& app, std::uint32_t monitor_id, const DeviceRect& rect);
// The pending image; throws "no OCR capture pending" before the first OCR capture. Reading keeps it.
std::string get_ocr_image(App& app);
// Ends the session like a cancel (without the event) and opens the colour picker for the colour.
void pick_color(App& app, std::string_view hex);
// Empties the session, hides the overlays and emits "capture-cancelled".
void cancel_capture(App& app);

}  // namespace morvane
