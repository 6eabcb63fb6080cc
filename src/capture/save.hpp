#pragma once
// Saving and registering finished captures: the file, the clipboard copy, the thumbnail, the history row,
// the last capture, the two events and the quick-access overlay.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/image.hpp"
#include "base/json.hpp"
#include "base/timestamp.hpp"
#include "capture/types.hpp"

namespace morvane {

class App;

// Encodes the still (PNG, or JPEG when "defaultFormat" is exactly "jpeg"), writes it under a name of its
// own in the captures folder and registers it. Throws CommandError with the failed step.
CaptureRecord save_capture_image(App& app, const RgbaImage& image, std::string_view kind);

// Registers a recording that its recorder has written. Never fails: problems are logged.
void record_capture(App& app, const std::filesystem::path& path, const std::optional<RgbaImage>& preview,
                    std::uint32_t width, std::uint32_t height, const std::string& created_at, std::string_view kind);

// Writes the thumbnail PNG as thumbs/<capture's file name> in the data folder, replacing one of that name;
// answers its path, or nullopt when it could not be written.
std::optional<std::string> write_thumbnail(App& app, const std::filesystem::path& capture_path,
                                           std::span<const std::uint8_t> png_bytes);

// "Screenshot %Y-%m-%d at %H.%M.%S" in local time, then " (n)" for n ≥ 2, then "." and the extension.
std::string screenshot_file_name(Instant at, std::uint32_t n, std::string_view extension);

Json capture_record_json(const CaptureRecord& record);
Json last_capture_json(const LastCapture& last);
// The stored LastCapture as JSON; throws "no capture yet" while there is none.
Json get_last_capture(App& app);

}  // namespace morvane
