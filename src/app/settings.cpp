#include "app/settings.hpp"

#include <cmath>
#include <limits>

#include "app/app.hpp"

namespace morvane {

namespace {

bool has_non_whitespace(const std::string& s) {
  // Unicode white space: ASCII, NEL, NBSP and the U+2000 block among others.
  static const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                                    0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                    0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else {
      return true;  // anything longer is not white space
    }
    bool space = false;
    for (char32_t sp : spaces) space = space || sp == cp;
    if (!space) return true;
    i += len;
  }
  return false;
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
  q = std::min(1.0, std::max(0.1, q));
  return static_cast<std::uint8_t>(std::round(q * 100.0));  // std::round rounds halves away from zero
}

std::uint8_t settings_jpeg_quality(App& app) {
  auto v = settings_value(app, "jpegQuality");
  if (v && v->is_number()) return jpeg_quality_percent(v->get<double>());
  return jpeg_quality_percent(0.9);
}

std::string settings_qao_position(App& app) {
  auto v = settings_value(app, "qaoPosition");
  if (v && v->is_string()) return v->get<std::string>();
  return "bottom-right";
}

std::uint64_t settings_qao_duration(App& app) {
  auto v = settings_value(app, "qaoDuration");
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
  return 5000;
}

namespace {
std::int64_t signed_setting(App& app, const char* key, std::int64_t fallback) {
  auto v = settings_value(app, key);
  if (v && v->is_number_integer()) return v->get<std::int64_t>();
  if (v && v->is_number_unsigned() &&
      v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return fallback;
}
bool bool_setting(App& app, const char* key, bool fallback) {
  auto v = settings_value(app, key);
  if (v && v->is_boolean()) return v->get<bool>();
  return fallback;
}
}  // namespace

std::int64_t settings_retention_days(App& app) { return signed_setting(app, "retentionDays", 30); }
std::int64_t settings_retention_max(App& app) { return signed_setting(app, "retentionMax", 500); }

std::string settings_default_format(App& app) {
  auto v = settings_value(app, "defaultFormat");
  if (v && v->is_string()) return v->get<std::string>();
  return "png";
}

bool settings_auto_copy(App& app) { return bool_setting(app, "autoCopy", true); }
bool settings_autostart_initialized(App& app) { return bool_setting(app, "autostartInitialized", false); }

std::filesystem::path settings_save_location(App& app) {
  auto v = settings_value(app, "saveLocation");
  if (v && v->is_string() && has_non_whitespace(v->get<std::string>())) return v->get<std::string>();
  std::optional<std::filesystem::path> pictures;
  if (app.platform().desktop) pictures = app.platform().desktop->pictures_dir();
  if (!pictures || pictures->empty()) return "Morvane";
  return *pictures / "Morvane";
}

void mark_autostart_initialized(App& app) {
  auto store = app.settings_store();
  if (!store) return;
  store->set("autostartInitialized", true);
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
