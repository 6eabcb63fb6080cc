/*
 * Reads single keys from the app's settings store and turns each into a typed value, with a fixed
 * default when the store is missing or the value has the wrong type. Single getters go through
 * settings_value, which fetches the store afresh on each call. settings_for_save instead copies
 * all entries once and runs the shared *_of helpers over that one copy. mark_autostart_initialized
 * is the only writer here.
 */
#include "app/settings.hpp"

#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "base/utf8.hpp"

namespace morvane {

namespace {

bool has_non_whitespace(const std::string& s) { return !utf8::trim_whitespace(s).empty(); }

// The rules of the getters, on a stored value (nullopt: absent).
std::uint8_t jpeg_quality_of(const std::optional<Json>& v) {
  // Absent and non-numeric values fall back to 0.9, which jpeg_quality_percent turns into 90.
  if (v && v->is_number()) return jpeg_quality_percent(v->get<double>());
  return jpeg_quality_percent(0.9);
}

std::optional<ImageFormat> default_format_of(const std::optional<Json>& v) {
  // Absent or non-string gives PNG, but an unrecognised string gives nullopt, so a bad value stays
  // distinct from an unset one.
  if (!v || !v->is_string()) return ImageFormat::kPng;
  const std::string& text = v->get_ref<const std::string&>();
  if (text == "png") return ImageFormat::kPng;
  if (text == "jpeg") return ImageFormat::kJpeg;
  return std::nullopt;
}

bool bool_of(const std::optional<Json>& v, bool fallback) {
  if (v && v->is_boolean()) return v->get<bool>();
  return fallback;
}

std::filesystem::path save_location_of(App& app, const std::optional<Json>& v) {
  // A blank or whitespace-only path counts as unset. The fallback is "Morvane" under the desktop's
  // pictures directory, or a bare relative "Morvane" when there is no desktop service or no
  // pictures path.
  if (v && v->is_string() && has_non_whitespace(v->get<std::string>())) return v->get<std::string>();
  std::optional<std::filesystem::path> pictures;
  if (app.platform().desktop) pictures = app.platform().desktop->pictures_dir();
  if (!pictures || pictures->empty()) return "Morvane";
  return *pictures / "Morvane";
}

}  // namespace

std::optional<Json> settings_value(App& app, const std::string& key) {
  auto store = app.settings_store();
  if (!store) return std::nullopt;
  return store->get(key);
}

std::optional<std::string> settings_mic_device(App& app) {
  auto v = settings_value(app, "micDevice");
  if (v && v->is_string() && has_non_whitespace(v->get<std::string>())) return v->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> settings_ffmpeg_path(App& app) {
  auto v = settings_value(app, "ffmpegPath");
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::uint8_t jpeg_quality_percent(double q) {
  if (std::isnan(q)) q = 0.9;
  // NaN becomes 0.9, then the value is clamped to [0.1, 1.0] before scaling: 0.125 gives 12.5,
  // which rounds to 13; 1.7 gives 100; -3 gives 10.
  q = std::min(1.0, std::max(0.1, q));
  return static_cast<std::uint8_t>(std::round(q * 100.0));  // std::round rounds halves away from zero
}

std::string settings_qao_position(App& app) {
  auto v = settings_value(app, "qaoPosition");
  if (v && v->is_string()) return v->get<std::string>();
  return "bottom-right";
}

std::uint64_t settings_qao_duration(App& app) {
  auto v = settings_value(app, "qaoDuration");
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  // Negative integers fall through to the 5000 ms default instead of being read as a huge unsigned
  // duration.
  if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
  return 5000;
}

namespace {
std::int64_t signed_setting(App& app, const char* key, std::int64_t fallback) {
  auto v = settings_value(app, key);
  if (v && v->is_number_integer()) return v->get<std::int64_t>();
  // Unsigned values above INT64_MAX would turn negative when cast, so they get the fallback
  // instead.
  if (v && v->is_number_unsigned() &&
      v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return fallback;
}
bool bool_setting(App& app, const char* key, bool fallback) { return bool_of(settings_value(app, key), fallback); }
}  // namespace

std::int64_t settings_retention_days(App& app) { return signed_setting(app, "retentionDays", 30); }
std::int64_t settings_retention_max(App& app) { return signed_setting(app, "retentionMax", 500); }

bool settings_autostart_initialized(App& app) { return bool_setting(app, "autostartInitialized", false); }

std::filesystem::path settings_save_location(App& app) { return save_location_of(app, settings_value(app, "saveLocation")); }

SaveSettings settings_for_save(App& app) {
  Json all = Json::object();
  // One entries() copy means every field below comes from the same state of the store. With no
  // store, every field takes its default.
  if (auto store = app.settings_store()) all = store->entries();
  auto value = [&all](const char* key) -> std::optional<Json> {
    const auto found = all.find(key);
    if (found == all.end()) return std::nullopt;
    return *found;
  };
  SaveSettings out;
  out.folder = save_location_of(app, value("saveLocation"));
  out.default_format = default_format_of(value("defaultFormat"));
  out.jpeg_quality = jpeg_quality_of(value("jpegQuality"));
  out.auto_copy = bool_of(value("autoCopy"), true);
  return out;
}

void mark_autostart_initialized(App& app) {
  auto store = app.settings_store();
  if (!store) return;
  store->set("autostartInitialized", true);
  // A failed save is swallowed, so marking autostart never throws to its caller.
  try {
    store->save();
  } catch (const std::exception&) {
    // Dropped: the next start reads false and enables log-in start again.
  }
}

Json get_qao_config(App& app) {
  Json out = Json::object();
  out["durationMs"] = settings_qao_duration(app);
  out["position"] = settings_qao_position(app);
  return out;
}

}  // namespace morvane
