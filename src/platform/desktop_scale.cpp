/*
 * Works out the desktop's scale from GDK_SCALE, GDK_DPI_SCALE, the XSETTINGS integers and the X
 * resources' Xft.dpi, and decodes the two raw inputs that feed it. dpi_from_resources pulls
 * Xft.dpi out of resource text, and parse_xsettings turns an _XSETTINGS_SETTINGS property into a
 * name-to-value map from which a caller fills ScaleSources. desktop_scale reads nothing but that
 * struct, so its precedence rules run without a display.
 */
#include "platform/desktop_scale.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace morvane {

namespace {

// Spaces and tabs go at both ends, and a carriage return only at the end, so a line ending in CRLF
// still matches.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// GDK's own reading of GDK_SCALE: atol, and 0 (an empty or non-numeric text) means 1.
int window_scale_from_env(const std::string& text) {
  const long v = std::atol(text.c_str());
  // A non-numeric text gives 0, which lies outside 1..64 and so becomes 1, as "100" does; "2"
  // gives 2.
  return v >= 1 && v <= 64 ? static_cast<int>(v) : 1;
}

// Rejects NaN, infinities, zero and negatives.
bool usable_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0; }

}  // namespace

DesktopScale desktop_scale(const ScaleSources& s) {
  DesktopScale out;
  // GDK_SCALE fixes the window scale; only without it does the XSETTINGS value count.
  const bool fixed = s.gdk_scale_env.has_value();
  // Presence alone decides: even an empty GDK_SCALE fixes the window at 1 and makes the XSETTINGS
  // scale and unscaled DPI count for nothing.
  if (fixed) {
    out.window = window_scale_from_env(*s.gdk_scale_env);
  } else if (s.xsettings_window && *s.xsettings_window >= 1 && *s.xsettings_window <= 64) {
    out.window = *s.xsettings_window;
  }
  // GTK's font resolution: a settings manager that scales windows gives the resolution before that scale
  // as well (a desktop at 200 % sends 2 and 96 dpi beside its 192), which GTK takes unless GDK_SCALE fixed
  // the scale; else the manager's Xft/DPI, else the X resources' Xft.dpi.
  if (!fixed && s.xsettings_unscaled_dpi && *s.xsettings_unscaled_dpi > 0) {
    // XSETTINGS counts in 1/1024 dpi: 98304 / 1024 = 96.
    out.font_dpi = *s.xsettings_unscaled_dpi / 1024.0;
  } else if (s.xsettings_dpi && *s.xsettings_dpi > 0) {
    out.font_dpi = *s.xsettings_dpi / 1024.0;
  } else if (s.resources_dpi && usable_dpi(*s.resources_dpi)) {
    // The X resources already give plain dots per inch; with no source at all font_dpi keeps its
    // default of 96.
    out.font_dpi = *s.resources_dpi;
  }
  if (s.gdk_dpi_scale_env) {
    char* end = nullptr;
    const double factor = std::strtod(s.gdk_dpi_scale_env->c_str(), &end);
    // strtod only has to consume some text, so "1.5x" counts as 1.5; 96 dpi then becomes 144. A
    // factor of zero, a negative one or unparsable text leaves font_dpi unchanged.
    if (end != s.gdk_dpi_scale_env->c_str() && usable_dpi(factor)) out.font_dpi *= factor;
  }
  // Window 2 at 96 dpi gives 2.0; window 1 at 144 dpi gives 1.5.
  out.scale = out.window * out.font_dpi / 96.0;
  return out;
}

std::optional<double> dpi_from_resources(std::string_view text) {
  // The first Xft.dpi line decides: a bad value there returns nullopt without looking at any later
  // line.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and the loop then ends on the empty rest.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string_view value = trim(line.substr(colon + 1));
    double dpi = 0;
    // The whole trimmed value must parse: "96" passes, "96x" fails.
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    if (ec != std::errc() || ptr != value.data() + value.size() || !usable_dpi(dpi)) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

std::map<std::string, XSettingValue, std::less<>> parse_xsettings(std::string_view data) {
  std::map<std::string, XSettingValue, std::less<>> out;
  // The header is a byte-order byte, three bytes skipped, a 4-byte serial and a 4-byte count,
  // which makes 12 bytes.
  if (data.size() < 12) return {};
  // A first byte of 1 means most significant byte first; any other value is read least significant
  // first.
  const bool msb = data[0] == 1;
  std::size_t at = 0;
  bool ok = true;
  // Once a read would run past the end, ok stays false and every later read returns 0, so one
  // check at the end catches any truncation.
  auto card = [&](std::size_t bytes) -> std::uint32_t {
    if (!ok || at + bytes > data.size()) {
      ok = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      // Bytes 00 02 give 2 most significant first and 512 the other way.
      const auto b = static_cast<std::uint8_t>(data[at + (msb ? i : bytes - 1 - i)]);
      v = (v << 8) | b;
    }
    at += bytes;
    return v;
  };
  auto skip = [&](std::size_t bytes) {
    if (at + bytes > data.size()) ok = false;
    else at += bytes;
  };
  // Rounds up to a multiple of four: 5 gives 8, 8 stays 8.
  auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
  at = 4;
  card(4);  // serial
  const std::uint32_t count = card(4);
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    const std::uint32_t type = card(1);
    skip(1);
    const std::uint32_t name_len = card(2);
    // A name running past the data empties the whole result instead of returning a partial map.
    if (!ok || at + padded(name_len) > data.size()) return {};
    std::string name(data.substr(at, name_len));
    at += padded(name_len);
    card(4);  // last change serial
    if (type == 0) {
      const auto v = static_cast<std::int32_t>(card(4));
      // A repeated name overwrites the earlier value.
      if (ok) out[name] = v;
    } else if (type == 1) {
      const std::uint32_t len = card(4);
      if (!ok || at + padded(len) > data.size()) return {};
      out[name] = std::string(data.substr(at, len));
      at += padded(len);
    } else if (type == 2) {
      // Type 2 is a colour and is skipped as eight bytes; any other type empties the result.
      skip(8);
    } else {
      return {};
    }
  }
  if (!ok) return {};
  return out;
}

}  // namespace morvane
