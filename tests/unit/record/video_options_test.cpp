/*
 * Tests read_video_options as the complete_video_capture command reads its "opts" argument through
 * Args. The record may be an object with eight required and five optional keys, or an array
 * holding the same values by position. Every refusal's text is the router prefix naming the key
 * and command, followed by a cause that separates a wrong type from an out-of-range value. The
 * tests also check several other rules. A null optional key counts as absent, and unknown keys are
 * ignored. Container and capture-mode texts map to enums only on an exact match. A duplicate key
 * counts once, with its last value.
 */
#include "record/video_options.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "base/command_error.hpp"
#include "base/json_read.hpp"

namespace morvane {
namespace {

// The eight required keys, as the page sends them.
Json required() {
  // The optional keys are micEnabled, systemEnabled, micDevice, captureMode and windowId, which
  // makes the 13 elements of the array form.
  return Json::parse(R"({"fps": 30, "captureCursor": true, "delayMs": 3000, "scalePct": 100,
                        "container": "mkv", "codec": "auto", "bitrateKbps": 0, "crf": 23})");
}

// Both helpers take the record by value, so each case changes a fresh copy of required().
Json with(Json opts, const std::string& key, Json value) {
  opts[key] = std::move(value);
  return opts;
}

Json without(Json opts, const std::string& key) {
  opts.erase(key);
  return opts;
}

// What complete_video_capture's argument reader makes of "opts": the record, or the page's error text.
struct ReadResult {
  std::optional<VideoOptions> options;
  std::string error;
};
// The record is wrapped with a monitorId so the command's arguments look complete; exactly one of
// options and error comes back set.
ReadResult read_opts(const Json& opts) {
  Json args = Json::object();
  args["monitorId"] = 1;
  args["opts"] = opts;
  try {
    return {Args("complete_video_capture", args).read("opts", read_video_options), ""};
  } catch (const CommandError& e) {
    return {std::nullopt, e.what()};
  }
}

// Every refusal starts with this text; the cases below list only the cause that follows it.
constexpr const char* kPrefix = "invalid args `opts` for command `complete_video_capture`: ";

struct Refusal {
  const char* name;
  Json opts;
  std::string cause;
};

TEST(VideoOptions, RefusedRecordsNameTheirCause) {
  // Missing keys are reported in declared order (delayMs before codec). A negative integer is an
  // invalid value, while a fraction, exponent or text is an invalid type. 1e3 parses as a float
  // and is shown as 1000.0. An array shorter than the eight required values or longer than
  // thirteen is refused by its length.
  const Refusal cases[] = {
      {"empty object", Json::object(), "missing field `fps`"},
      {"only crf missing", without(required(), "crf"), "missing field `crf`"},
      {"first missing in declared order", without(without(required(), "codec"), "delayMs"),
       "missing field `delayMs`"},
      {"fraction", with(required(), "fps", 30.5), "invalid type: floating point `30.5`, expected u32"},
      {"exponent", with(required(), "fps", Json::parse("1e3")),
       "invalid type: floating point `1000.0`, expected u32"},
      {"negative", with(required(), "fps", -1), "invalid value: integer `-1`, expected u32"},
      {"number as text", with(required(), "fps", "30"), "invalid type: string \"30\", expected u32"},
      {"negative delay", with(required(), "delayMs", -5), "invalid value: integer `-5`, expected u64"},
      {"window id above u32", with(required(), "windowId", 4294967296ULL),
       "invalid value: integer `4294967296`, expected u32"},
      {"window id as text", with(required(), "windowId", "7"), "invalid type: string \"7\", expected u32"},
      {"null flag", with(required(), "micEnabled", nullptr), "invalid type: null, expected a boolean"},
      {"number flag", with(required(), "captureCursor", 1), "invalid type: integer `1`, expected a boolean"},
      {"number container", with(required(), "container", 4), "invalid type: integer `4`, expected a string"},
      {"null codec", with(required(), "codec", nullptr), "invalid type: null, expected a string"},
      {"boolean mic device", with(required(), "micDevice", false),
       "invalid type: boolean `false`, expected a string"},
      // Keys are read before the missing check, so a bad value is reported even when others are absent.
      {"type error before missing", Json::parse(R"({"crf": "high"})"),
       "invalid type: string \"high\", expected u32"},
      {"keys are case-sensitive", without(with(required(), "FPS", 30), "fps"), "missing field `fps`"},
      {"text", "x", "invalid type: string \"x\", expected struct VideoOptions"},
      {"null", nullptr, "invalid type: null, expected struct VideoOptions"},
      {"number", 5, "invalid type: integer `5`, expected struct VideoOptions"},
      {"short array", Json::parse(R"([30, true, 0, 100, "mkv", "auto", 0])"),
       "invalid length 7, expected struct VideoOptions with 13 elements"},
      {"long array",
       Json::parse(R"([30, true, 0, 100, "mkv", "auto", 0, 23, false, false, null, null, null, 1])"),
       "invalid length 14, expected fewer elements in array"},
      {"bad array value", Json::parse(R"([30, "yes", 0, 100, "mkv", "auto", 0, 23])"),
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    const auto r = read_opts(c.opts);
    EXPECT_FALSE(r.options) << c.name;
    EXPECT_EQ(r.error, kPrefix + c.cause) << c.name;
  }
}

TEST(VideoOptions, MissingOptsUsesTheRouterText) {
  try {
    // With no opts key at all, the router's missing-key text is used, not the reader's "missing
    // field".
    Args("complete_video_capture", Json::object()).read("opts", read_video_options);
    FAIL() << "read an absent record";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `opts` for command `complete_video_capture`: command complete_video_capture "
                 "missing required key opts");
  }
}

// Leaving out the optional keys gives false flags and empty optionals, so the recording does not
// follow a window.
TEST(VideoOptions, RequiredKeysAloneAreARegionRecordingWithoutAudio) {
  const auto r = read_opts(required());
  ASSERT_TRUE(r.options) << r.error;
  const VideoOptions& o = *r.options;
  EXPECT_EQ(o.fps, 30u);
  EXPECT_TRUE(o.capture_cursor);
  EXPECT_EQ(o.delay_ms, 3000u);
  EXPECT_EQ(o.scale_pct, 100u);
  EXPECT_EQ(o.container, VideoContainer::kMkv);
  EXPECT_EQ(o.codec, "auto");
  EXPECT_EQ(o.bitrate_kbps, 0u);
  EXPECT_EQ(o.crf, 23u);
  EXPECT_FALSE(o.mic_enabled);
  EXPECT_FALSE(o.system_enabled);
  EXPECT_FALSE(o.mic_device);
  EXPECT_FALSE(o.capture_mode);
  EXPECT_FALSE(o.window_id);
  EXPECT_FALSE(follows_window(o));
}

TEST(VideoOptions, EveryKeyIsReadAndNullMeansNone) {
  Json all = required();
  all["micEnabled"] = true;
  all["systemEnabled"] = true;
  all["micDevice"] = "";
  all["captureMode"] = "window";
  // The u32 maximum is accepted; one above it is refused in the refusal cases.
  all["windowId"] = 4294967295u;
  all["quality"] = "ignored";  // an unknown key
  auto r = read_opts(all);
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_TRUE(r.options->mic_enabled);
  EXPECT_TRUE(r.options->system_enabled);
  ASSERT_TRUE(r.options->mic_device);
  // Empty text is kept as a present device, unlike null.
  EXPECT_EQ(*r.options->mic_device, "");  // empty text is present
  EXPECT_EQ(r.options->window_id, 4294967295u);
  EXPECT_TRUE(follows_window(*r.options));

  // Null on each optional key reads the same as leaving it out.
  r = read_opts(with(with(with(required(), "micDevice", nullptr), "captureMode", nullptr), "windowId", nullptr));
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_FALSE(r.options->mic_device);
  EXPECT_FALSE(r.options->capture_mode);
  EXPECT_FALSE(r.options->window_id);
}

TEST(VideoOptions, OutOfRangeButWellTypedValuesAreKeptForTheRecordingToClamp) {
  Json opts = required();
  // The reader checks only types and the u32 and u64 ranges, so these values, and fps 0 below, all
  // pass unchanged.
  opts["fps"] = 500;
  opts["crf"] = 80;
  opts["scalePct"] = 0;
  opts["delayMs"] = 18446744073709551615ULL;
  opts["bitrateKbps"] = 10000000;
  auto r = read_opts(opts);
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->fps, 500u);
  EXPECT_EQ(r.options->crf, 80u);
  EXPECT_EQ(r.options->scale_pct, 0u);
  EXPECT_EQ(r.options->delay_ms, 18446744073709551615ULL);
  EXPECT_EQ(r.options->bitrate_kbps, 10000000u);
  EXPECT_EQ(read_opts(with(required(), "fps", 0)).options->fps, 0u);
}

// follows_window is true only when captureMode is exactly "window" and a windowId is present.
TEST(VideoOptions, WindowModeNeedsTheExactModeAndAnId) {
  struct Case {
    Json mode;
    Json id;
    bool follows;
  } cases[] = {
      {"window", 7, true},
      {"Window", 7, false},
      {"window", nullptr, false},
      {"region", 7, false},
      {nullptr, 7, false},
  };
  for (const auto& c : cases) {
    const auto r = read_opts(with(with(required(), "captureMode", c.mode), "windowId", c.id));
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(follows_window(*r.options), c.follows) << c.mode << " " << c.id;
  }
}

TEST(VideoOptions, OnlyTheExactTextsNameMp4AndTheWindow) {
  // Only the exact text "mp4" selects mp4; any other text, including "MP4" and empty, becomes mkv.
  const std::pair<const char*, VideoContainer> containers[] = {
      {"mp4", VideoContainer::kMp4}, {"MP4", VideoContainer::kMkv}, {"mkv", VideoContainer::kMkv},
      {"", VideoContainer::kMkv}, {"webm", VideoContainer::kMkv}};
  for (const auto& [text, container] : containers) {
    const auto r = read_opts(with(required(), "container", text));
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->container, container) << text;
  }
  // Only the exact text "window" selects window mode; any other text becomes region.
  const std::pair<const char*, VideoCaptureMode> modes[] = {
      {"window", VideoCaptureMode::kWindow}, {"region", VideoCaptureMode::kRegion},
      {"Window", VideoCaptureMode::kRegion}, {"", VideoCaptureMode::kRegion}};
  for (const auto& [text, mode] : modes) {
    const auto r = read_opts(with(required(), "captureMode", text));
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->capture_mode, mode) << text;
  }
}

TEST(VideoOptions, ArrayFormTakesValuesByPosition) {
  // The eight positions follow the key order of required(): fps, captureCursor, delayMs, scalePct,
  // container, codec, bitrateKbps, crf. The optional keys stay off.
  auto r = read_opts(Json::parse(R"([24, false, 0, 50, "mp4", "x265", 8000, 28])"));
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->fps, 24u);
  EXPECT_EQ(r.options->container, VideoContainer::kMp4);
  EXPECT_EQ(r.options->codec, "x265");
  EXPECT_EQ(r.options->bitrate_kbps, 8000u);
  EXPECT_FALSE(r.options->mic_enabled);

  // Positions nine to thirteen are micEnabled, systemEnabled, micDevice, captureMode and windowId,
  // so "window" with 9 follows the window.
  r = read_opts(Json::parse(R"([24, false, 0, 50, "mp4", "x265", 8000, 28, true, false, "mic-1", "window", 9])"));
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_TRUE(r.options->mic_enabled);
  EXPECT_EQ(r.options->mic_device, "mic-1");
  EXPECT_TRUE(follows_window(*r.options));
}

TEST(VideoOptions, ADuplicateKeyCountsOnceWithItsLastValue) {
  // The page's arguments reach the reader as parsed JSON: the parser keeps the last of duplicate keys.
  const Json opts = Json::parse(R"({"fps": 10, "captureCursor": true, "delayMs": 0, "scalePct": 100,
      "container": "mkv", "codec": "auto", "bitrateKbps": 0, "crf": 23, "fps": 30, "micEnabled": null,
      "micEnabled": true})");
  // The first fps of 10 and the null micEnabled are both replaced by the later duplicates before
  // the reader sees them.
  const auto r = read_opts(opts);
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->fps, 30u);
  EXPECT_TRUE(r.options->mic_enabled);  // the refused null came first and is gone
}

}  // namespace
}  // namespace morvane
