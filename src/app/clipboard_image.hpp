#pragma once
// The one way an image reaches the clipboard: a saved capture, a decoded capture file or the editor's
// picture. The failure's cause is "no clipboard on this desktop" or the clipboard's own text; the caller
// says how it is reported (a command's "clipboard failed: " reply, the save's log line).
#include "base/image.hpp"
#include "base/result.hpp"

namespace morvane {

class App;

Result<> copy_image_to_clipboard(App& app, const RgbaView& image);

}  // namespace morvane
