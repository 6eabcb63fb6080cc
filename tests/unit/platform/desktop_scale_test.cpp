/*
 * Feeds desktop_scale the scale sources one at a time and in combination: the GDK environment
 * values, XSETTINGS values and the X resources' Xft.dpi. It checks the window scale, the font DPI
 * and the overall scale that come out. Two parsers are also tested: dpi_from_resources on resource
 * text, and parse_xsettings on a binary property that settings_blob builds in either byte order.
 */
#include "platform/desktop_scale.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

// Each case as GTK 3 and its web views were seen to take it on a real X server (the page's innerWidth in a
// window of known size).
TEST(DesktopScale, ReadAsGtkReadsIt) {
  // XSETTINGS holds a DPI times 1024, so k192 is 196608 for 192 dpi.
  constexpr std::int32_t k96 = 96 * 1024, k144 = 144 * 1024, k192 = 192 * 1024;
  struct Case {
    const char* name;
    ScaleSources in;
    int window;
    double font_dpi;
    double scale;
  } cases[] = {
      {"nothing set", {}, 1, 96, 1.0},
      {"a desktop at 200 %: window scale 2, unscaled 96 dpi, Xft.dpi 192",
       {.xsettings_window = 2, .xsettings_unscaled_dpi = k96, .xsettings_dpi = k192, .resources_dpi = 192.0}, 2, 96, 2.0},
      {"GDK_SCALE=2 alone", {.gdk_scale_env = "2"}, 2, 96, 2.0},
      {"Xft.dpi 192 alone: font scaling", {.resources_dpi = 192.0}, 1, 192, 2.0},
      {"Xft.dpi 144: 1.5", {.resources_dpi = 144.0}, 1, 144, 1.5},
      {"Xft/DPI 144 from the settings manager", {.xsettings_dpi = k144}, 1, 144, 1.5},
      {"the manager's Xft/DPI before the resources", {.xsettings_dpi = k96, .resources_dpi = 192.0}, 1, 96, 1.0},
      {"GDK_SCALE=2 with Xft.dpi 192: fonts doubled twice, as in GTK", {.gdk_scale_env = "2", .resources_dpi = 192.0},
       2, 192, 4.0},
      {"GDK_DPI_SCALE=0.5 undoes that", {.gdk_scale_env = "2", .gdk_dpi_scale_env = "0.5", .resources_dpi = 192.0}, 2,
       96, 2.0},
      {"GDK_SCALE fixes the scale: the unscaled DPI is not taken",
       {.gdk_scale_env = "2", .xsettings_window = 2, .xsettings_unscaled_dpi = k96, .xsettings_dpi = k192}, 2, 192, 4.0},
      {"GDK_SCALE=1 over a manager's 2", {.gdk_scale_env = "1", .xsettings_window = 2, .xsettings_dpi = k192}, 1, 192,
       2.0},
      {"a manager's scale 2 without an unscaled DPI", {.xsettings_window = 2, .xsettings_dpi = k192}, 2, 192, 4.0},
      {"GDK_SCALE read as GDK does: its leading digits", {.gdk_scale_env = "2.5"}, 2, 96, 2.0},
      {"GDK_SCALE not a number: 1", {.gdk_scale_env = "big", .xsettings_window = 2}, 1, 96, 1.0},
      {"GDK_SCALE 0: 1", {.gdk_scale_env = "0"}, 1, 96, 1.0},
      {"a window scale of 0: 1", {.xsettings_window = 0}, 1, 96, 1.0},
      {"a DPI of 0 or below is not used", {.xsettings_dpi = 0, .resources_dpi = 144.0}, 1, 144, 1.5},
      {"GDK_DPI_SCALE not a number: ignored", {.gdk_dpi_scale_env = "x", .resources_dpi = 144.0}, 1, 144, 1.5},
  };
  // Each case expects scale to be window times font_dpi / 96; for example GDK_SCALE 2 with Xft.dpi
  // 192 gives 2 * 192 / 96 = 4.0, and GDK_DPI_SCALE 0.5 brings the DPI to 96 and the scale to 2.0.
  for (const auto& c : cases) {
    const DesktopScale s = desktop_scale(c.in);
    EXPECT_EQ(s.window, c.window) << c.name;
    EXPECT_DOUBLE_EQ(s.font_dpi, c.font_dpi) << c.name;
    EXPECT_DOUBLE_EQ(s.scale, c.scale) << c.name;
  }
}

// Spaces around the colon, a CR before the newline and a fractional value are all accepted. A
// negative value, a non-number, a longer key such as "Xft.dpix" or no entry give no DPI.
TEST(DesktopScale, XftDpiIsReadFromTheResourceText) {
  struct Case {
    const char* text;
    std::optional<double> dpi;
  } cases[] = {
      {"Xft.dpi:\t192\n", 192.0},
      {"Xft.antialias: 1\nXft.dpi: 144\nXft.hinting: 1\n", 144.0},
      {"  Xft.dpi :  120.5\r\n", 120.5},
      {"Xft.antialias: 1\n", std::nullopt},
      {"Xft.dpi: big\n", std::nullopt},
      {"Xft.dpi: -96\n", std::nullopt},
      {"Xft.dpix: 192\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dpi_from_resources(c.text), c.dpi) << c.text;
}

// An _XSETTINGS_SETTINGS property as an XSETTINGS manager writes it, in either byte order.
std::string settings_blob(bool msb) {
  std::string out;
  // Writes the low `bytes` bytes of v, most significant first when msb is set.
  auto card = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = msb ? 8 * (bytes - 1 - i) : 8 * i;
      out.push_back(static_cast<char>((v >> shift) & 0xff));
    }
  };
  // Each name is a 2-byte length and the text padded to a multiple of 4, followed by the setting's
  // 4-byte serial.
  auto name = [&](std::string_view n) {
    card(static_cast<std::uint32_t>(n.size()), 2);
    out += n;
    while (out.size() % 4) out.push_back('\0');
    card(0, 4);  // last change serial
  };
  // The header is a byte-order byte, 3 padding bytes, a serial and a setting count: 12 bytes in
  // all.
  out.push_back(msb ? 1 : 0);
  out.append(3, '\0');
  card(7, 4);  // serial
  card(4, 4);  // settings
  // Each setting starts with a type byte and one padding byte; type 0 reads back as an int32.
  out.push_back(0), out.push_back(0), name("Gdk/WindowScalingFactor"), card(2, 4);
  // Type 1 is a string: a 4-byte length 7, "Adwaita", then one zero byte to reach 8.
  out.push_back(1), out.push_back(0), name("Net/ThemeName"), card(7, 4), out += "Adwaita", out.push_back('\0');
  // Type 2 carries four 16-bit values.
  out.push_back(2), out.push_back(0), name("Gtk/Color"), card(0xffff, 2), card(0, 2), card(0, 2), card(0xffff, 2);
  // Written as the bit pattern of -1 so the parser must read integers as signed.
  out.push_back(0), out.push_back(0), name("Xft/DPI"), card(static_cast<std::uint32_t>(-1), 4);
  return out;
}

TEST(DesktopScale, XSettingsAreParsedInBothByteOrders) {
  for (bool msb : {false, true}) {
    const auto s = parse_xsettings(settings_blob(msb));
    // Four settings are written but three come back: the type-2 one is not kept.
    ASSERT_EQ(s.size(), 3u) << msb;
    EXPECT_EQ(std::get<std::int32_t>(s.at("Gdk/WindowScalingFactor")), 2) << msb;
    EXPECT_EQ(std::get<std::string>(s.at("Net/ThemeName")), "Adwaita") << msb;
    EXPECT_EQ(std::get<std::int32_t>(s.at("Xft/DPI")), -1) << msb;
  }
}

TEST(DesktopScale, TruncatedOrUnknownXSettingsGiveNothing) {
  const std::string whole = settings_blob(false);
  // Cuts at 0, inside the 12-byte header (11), in the first setting (20) and one byte short of the
  // end all yield an empty map, not a partial one.
  for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{20}, whole.size() - 1})
    EXPECT_TRUE(parse_xsettings(whole.substr(0, cut)).empty()) << cut;
  std::string unknown = whole;
  // Byte 12 is the first byte after the 12-byte header; an unknown type there makes the whole
  // property give nothing.
  unknown[12] = 9;  // the first setting's type
  EXPECT_TRUE(parse_xsettings(unknown).empty());
}

}  // namespace
}  // namespace morvane
