#pragma once
// Saving a still capture: the file under a name of its own in the captures folder, the clipboard copy, then
// the registration of capture/register.hpp (thumbnail, history row, last capture, events, overlay).
// Recordings are only registered: record_capture, declared there.
#include <string_view>

#include "app/capture_types.hpp"
#include "app/settings.hpp"
#include "base/image.hpp"
#include "base/json.hpp"
#include "capture/register.hpp"

namespace morvane {

class App;

// Encodes the still (PNG, or JPEG when "defaultFormat" is exactly "jpeg") from where its pixels lie, writes it
// under a name of its own in the captures folder and registers it. The save settings are read once, here, or
// passed in by a caller that already read them. Throws CommandError with the failed step (PoisonedLock on a
// poisoned lock).
CaptureRecord save_capture_image(App& app, const RgbaView& image, CaptureKind kind);
CaptureRecord save_capture_image(App& app, const RgbaView& image, CaptureKind kind, const SaveSettings& settings);

// The stored LastCapture as JSON; throws "no capture yet" while there is none.
Json get_last_capture(App& app);

}  // namespace morvane
