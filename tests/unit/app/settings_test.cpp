/*
 * Tests the settings getters on an App that has no settings file, or one written as raw JSON. The
 * cases show how out-of-range values are clamped, how values of the wrong type fall back to
 * defaults, and which strings are kept exactly as written.
 */
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace morvane {
namespace {

TEST(Settings, DefaultsWithoutAFile) {
  test::AppFixture f;
  App& app = f.app;
  EXPECT_EQ(settings_for_save(app).jpeg_quality, 90);
  EXPECT_EQ(settings_qao_duration(app), 5000u);
  EXPECT_EQ(settings_qao_position(app), "bottom-right");
  EXPECT_EQ(settings_for_save(app).default_format, ImageFormat::kPng);
  EXPECT_TRUE(settings_for_save(app).auto_copy);
  EXPECT_EQ(settings_retention_days(app), 30);
  EXPECT_EQ(settings_retention_max(app), 500);
  EXPECT_FALSE(settings_autostart_initialized(app));
  EXPECT_EQ(settings_mic_device(app), std::nullopt);
  EXPECT_EQ(settings_ffmpeg_path(app), std::nullopt);
  // By default the save location is a Morvane folder inside the desktop's pictures folder. With no
  // pictures folder it becomes the relative path "Morvane".
  EXPECT_EQ(settings_save_location(app), *f.fake.desktop.pictures / "Morvane");
  f.fake.desktop.pictures.reset();
  EXPECT_EQ(settings_save_location(app), std::filesystem::path("Morvane"));
}

struct StoredCase {
  const char* json;  // the whole settings file
  std::function<void(App&)> check;
};

TEST(Settings, StoredValuesConvertOrFallBack) {
  // jpegQuality is stored as a fraction and read as a percent clamped to 10..100: 0.05 gives 10,
  // 1.5 and 3 give 100, and 0.855 rounds to 86, while a string falls back to 90. qaoDuration must
  // be a non-negative integer, retentionDays keeps a negative integer, and a blank saveLocation
  // (Unicode spaces count as blank) falls back while others are kept untrimmed. An empty micDevice
  // becomes nullopt but an empty ffmpegPath stays "", autoCopy needs a real boolean, an unknown
  // defaultFormat string gives nullopt but a number gives PNG, and broken JSON gives defaults.
  const StoredCase cases[] = {
      {R"({"jpegQuality":0.05})", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 10); }},
      {R"({"jpegQuality":1.5})", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 100); }},
      {R"({"jpegQuality":0.855})", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 86); }},
      {R"({"jpegQuality":0.5})", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 50); }},
      {R"({"jpegQuality":3})", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 100); }},
      {R"({"jpegQuality":"0.8"})", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 90); }},
      {R"({"qaoDuration":2500.5})", [](App& a) { EXPECT_EQ(settings_qao_duration(a), 5000u); }},
      {R"({"qaoDuration":-1})", [](App& a) { EXPECT_EQ(settings_qao_duration(a), 5000u); }},
      {R"({"qaoDuration":15000})", [](App& a) { EXPECT_EQ(settings_qao_duration(a), 15000u); }},
      {R"({"retentionDays":-3})", [](App& a) { EXPECT_EQ(settings_retention_days(a), -3); }},
      {R"({"retentionDays":45.5})", [](App& a) { EXPECT_EQ(settings_retention_days(a), 30); }},
      {R"({"retentionMax":0})", [](App& a) { EXPECT_EQ(settings_retention_max(a), 0); }},
      {R"({"saveLocation":"   "})", [](App& a) { EXPECT_EQ(settings_save_location(a).filename(), "Morvane"); }},
      {R"({"saveLocation":"\u3000\u00a0"})", [](App& a) { EXPECT_EQ(settings_save_location(a).filename(), "Morvane"); }},
      {R"({"saveLocation":" /tmp/x "})", [](App& a) { EXPECT_EQ(settings_save_location(a), " /tmp/x "); }},
      {R"({"micDevice":""})", [](App& a) { EXPECT_EQ(settings_mic_device(a), std::nullopt); }},
      {R"({"micDevice":"alsa_input.usb"})", [](App& a) { EXPECT_EQ(settings_mic_device(a), "alsa_input.usb"); }},
      {R"({"ffmpegPath":""})", [](App& a) { EXPECT_EQ(settings_ffmpeg_path(a), ""); }},
      {R"({"ffmpegPath":7})", [](App& a) { EXPECT_EQ(settings_ffmpeg_path(a), std::nullopt); }},
      {R"({"autoCopy":"false"})", [](App& a) { EXPECT_TRUE(settings_for_save(a).auto_copy); }},
      {R"({"autoCopy":false})", [](App& a) { EXPECT_FALSE(settings_for_save(a).auto_copy); }},
      {R"({"qaoPosition":" Top-Left"})", [](App& a) { EXPECT_EQ(settings_qao_position(a), " Top-Left"); }},
      {R"({"defaultFormat":"webp"})", [](App& a) { EXPECT_EQ(settings_for_save(a).default_format, std::nullopt); }},
      {R"({"defaultFormat":"JPEG"})", [](App& a) { EXPECT_EQ(settings_for_save(a).default_format, std::nullopt); }},
      {R"({"defaultFormat":"jpeg"})", [](App& a) { EXPECT_EQ(settings_for_save(a).default_format, ImageFormat::kJpeg); }},
      {R"({"defaultFormat":7})", [](App& a) { EXPECT_EQ(settings_for_save(a).default_format, ImageFormat::kPng); }},
      {"{not json", [](App& a) { EXPECT_EQ(settings_for_save(a).jpeg_quality, 90); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A fresh fixture for each case, so no stored value carries over from one case into the next.
    test::AppFixture f;
    f.write_settings(c.json);
    c.check(f.app);
  }
}

TEST(Settings, QaoConfigPassesBothValuesInOrder) {
  test::AppFixture f;
  f.write_settings(R"({"qaoDuration":15000,"qaoPosition":"top-left"})");
  // The dumped text has durationMs before position.
  EXPECT_EQ(get_qao_config(f.app).dump(), R"({"durationMs":15000,"position":"top-left"})");
}

}  // namespace
}  // namespace morvane
