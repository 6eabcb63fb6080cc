#pragma once
// The application icon linked into the executable (icons/morvane.png).
#include <optional>
#include <span>

#include "platform/screen.hpp"

namespace morvane {

std::span<const unsigned char> app_icon_png();
// Decoded to straight-alpha RGBA; nullopt when the bytes do not decode.
std::optional<RgbaImage> app_icon_image();
// Makes it the icon of every window (GTK must be initialised).
void set_default_window_icon();

}  // namespace morvane
