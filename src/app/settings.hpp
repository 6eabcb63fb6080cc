#pragma once
// Typed reads of "settings.json". Getters never fail: an absent, ill-typed or unreadable value gives the
// default, and each call reads the shared store afresh, so a saved setting takes effect at its next use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/image.hpp"
#include "base/json.hpp"

namespace morvane {

class App;

std::optional<std::string> settings_mic_device(App& app);
std::optional<std::string> settings_ffmpeg_path(App& app);
std::string settings_qao_position(App& app);
std::uint64_t settings_qao_duration(App& app);
std::int64_t settings_retention_days(App& app);
std::int64_t settings_retention_max(App& app);
std::filesystem::path settings_save_location(App& app);
bool settings_autostart_initialized(App& app);
void mark_autostart_initialized(App& app);
// What saving a still capture reads, taken from one look at the store so that one save sees one set of
// values, however the settings page saves meanwhile.
struct SaveSettings {
  std::filesystem::path folder;        // "saveLocation"
  // "defaultFormat": exactly "png" is PNG and exactly "jpeg" is JPEG; absent is PNG; any other text is
  // none (a still is then saved as PNG, without the window corners that only PNG keeps).
  std::optional<ImageFormat> default_format = ImageFormat::kPng;
  std::uint8_t jpeg_quality = 90;      // "jpegQuality" as a whole percent
  bool auto_copy = true;               // "autoCopy"
  bool jpeg() const { return default_format == ImageFormat::kJpeg; }
};
SaveSettings settings_for_save(App& app);

// The raw stored value of a key (for readers such as the shortcut table); nullopt when absent.
std::optional<Json> settings_value(App& app, const std::string& key);

// {"durationMs", "position"}
Json get_qao_config(App& app);

// The pure conversions, exposed for tests.
std::uint8_t jpeg_quality_percent(double q);

}  // namespace morvane
