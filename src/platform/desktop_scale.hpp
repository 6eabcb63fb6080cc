#pragma once
// The desktop's scale, read where GTK reads it, so that a web page's CSS pixels and the screen's device
// pixels agree. The display is read by the platform layer; the rule itself is plain so that it is tested
// without one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvane {

struct ScaleSources {
  std::optional<std::string> gdk_scale_env;      // GDK_SCALE, as the environment holds it
  std::optional<std::string> gdk_dpi_scale_env;  // GDK_DPI_SCALE
  std::optional<std::int32_t> xsettings_window;  // XSETTINGS "Gdk/WindowScalingFactor"
  std::optional<std::int32_t> xsettings_unscaled_dpi;  // XSETTINGS "Gdk/UnscaledDPI", 1/1024 dots per inch
  std::optional<std::int32_t> xsettings_dpi;     // XSETTINGS "Xft/DPI", 1/1024 dots per inch
  std::optional<double> resources_dpi;           // "Xft.dpi" of the root's X resources
};

struct DesktopScale {
  int window = 1;          // GDK's window scale: GTK pixels to device pixels
  double font_dpi = 96.0;  // GTK's font resolution, by which a web view zooms its pages (dpi / 96)
  double scale = 1.0;      // device pixels per CSS pixel: window × font_dpi / 96, the monitors' scale factor
};

DesktopScale desktop_scale(const ScaleSources& sources);

// "Xft.dpi" of an X resource database text; nullopt when absent, unparsable or not above 0.
std::optional<double> dpi_from_resources(std::string_view resources);

// The settings of an _XSETTINGS_SETTINGS property (integers and strings; colours are left out); empty when
// the data is malformed.
using XSettingValue = std::variant<std::int32_t, std::string>;
std::map<std::string, XSettingValue, std::less<>> parse_xsettings(std::string_view data);

}  // namespace morvane
