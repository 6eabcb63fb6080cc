/*
 * Tests the audio level monitor's commands by sending them through the real router and command
 * table, on the fake platform but with real threads. The fixture hands every fake shell invocation
 * to the router, so each call gets the same argument checks and replies as the page would. It also
 * gives the fake two microphones. The tests poll the shell's recorded "audio-level" events and the
 * fake audio's open-stream counts to check several things: meters run until stopped, a restart
 * releases the old stream first, the device is chosen correctly, bad arguments are refused, a
 * failed open stays silent, and devices are listed.
 */
#include "record/level_monitor.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../app/app_fixture.hpp"
#include "app/router.hpp"
#include "control/command_table.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// The three commands through the real router, on the fake platform with real threads.
struct MonitorTest : ::testing::Test {
  test::AppFixture f;
  Router router{f.app, command_table()};
  MonitorTest() {
    // Without this handler the shell would have nowhere to route invocations, and call() would get
    // no replies.
    f.fake.shell.set_invoke_handler([this](Invocation&& inv) { return router.handle(std::move(inv)); });
    // list_audio_devices returns these in this order, as ListsMicrophonesAndNeverFails expects.
    f.fake.audio.microphones = {{"alsa_input.usb", "USB Microphone"}, {"alsa_input.pci", "Built-in Audio"}};
  }
  // The wait failing means no reply ever came; the reply is still returned so a test can read its
  // value or its rejection.
  std::shared_ptr<fake::RecordingReply> call(const std::string& name, Json args = Json::object()) {
    auto r = f.fake.shell.invoke(name, std::move(args));
    EXPECT_TRUE(r->wait()) << name;
    return r;
  }
  // With zero_only, only events whose rms and peak are both 0 count, which is what a stopped
  // monitor sends last while sound is playing.
  std::size_t count_levels(const std::string& channel, bool zero_only = false) {
    std::size_t n = 0;
    for (const auto& e : f.fake.shell.events())
      if (e.event == "audio-level" && e.payload["channel"] == channel &&
          (!zero_only || (e.payload["rms"] == 0 && e.payload["peak"] == 0)))
        ++n;
    return n;
  }
  // Polls every 2 ms for up to 5 s; a false return lets ASSERT_TRUE end the test instead of
  // hanging on a thread that never reports.
  bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
};

TEST_F(MonitorTest, MetersRunUntilStoppedAndEndAtZero) {
  EXPECT_EQ(call("start_audio_monitor", {{"mic", true}, {"system", true}})->json_value(), Json(nullptr));
  // At least two levels per channel shows that both monitor threads are looping, not just that
  // each sent one reading.
  ASSERT_TRUE(wait_until([&] { return count_levels("mic") >= 2 && count_levels("system") >= 2; }));
  EXPECT_EQ(f.fake.audio.open_streams(), 2);
  EXPECT_EQ(call("stop_audio_monitor")->json_value(), Json(nullptr));
  // Stopping waits for the threads: the streams are closed and each sent its last zero level.
  EXPECT_EQ(f.fake.audio.open_streams(), 0);
  const auto events = f.fake.shell.events();
  std::map<std::string, Json> last;
  for (const auto& e : events)
    if (e.event == "audio-level") last[e.payload["channel"]] = e.payload;
  EXPECT_EQ(last["mic"], (Json{{"channel", "mic"}, {"rms", 0.0}, {"peak", 0.0}}));
  EXPECT_EQ(last["system"], (Json{{"channel", "system"}, {"rms", 0.0}, {"peak", 0.0}}));
  // A stop with nothing running is fine.
  EXPECT_EQ(call("stop_audio_monitor")->json_value(), Json(nullptr));
}

TEST_F(MonitorTest, RestartingReleasesTheOldStreamFirst) {
  // Sound in every pass, so the only zero levels are the last ones of stopped monitors.
  const auto sound = fake::pcm_of({0.25f, 0.25f});
  // Every drain pass appends the same non-zero samples, so no running meter reports zero.
  f.fake.audio.drain = [&](AudioSource, const std::optional<std::string>&, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), sound.begin(), sound.end());
  };
  for (std::size_t i = 1; i <= 3; ++i) {
    call("start_audio_monitor", {{"mic", true}, {"system", false}});
    // Both conditions together show that the i-th open happened and that the previous stream is
    // already closed.
    ASSERT_TRUE(wait_until([&] { return f.fake.audio.opens().size() == i && f.fake.audio.open_streams() == 1; }));
  }
  EXPECT_EQ(f.fake.audio.max_open_streams(), 1);
  // Three starts stopped the first two monitors; the third is still running and has sent no zero
  // yet.
  EXPECT_EQ(count_levels("mic", true), 2u);  // the two stopped monitors' last levels
  // Both off: the running one stops and nothing starts.
  call("start_audio_monitor", {{"mic", false}, {"system", false}});
  EXPECT_EQ(f.fake.audio.open_streams(), 0);
  EXPECT_EQ(f.fake.audio.opens().size(), 3u);
  EXPECT_EQ(count_levels("mic", true), 3u);
}

TEST_F(MonitorTest, DeviceFromTheArgumentElseTheSetting) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    Json args;
    std::vector<std::optional<std::string>> opened;
  } cases[] = {
      {"given id", std::nullopt, {{"mic", true}, {"system", false}, {"micDevice", "alsa_input.pci"}}, {"alsa_input.pci"}},
      {"null takes the setting", "alsa_input.usb", {{"mic", true}, {"system", false}, {"micDevice", nullptr}},
       {"alsa_input.usb"}},
      {"absent takes the setting", "alsa_input.usb", {{"mic", true}, {"system", false}}, {"alsa_input.usb"}},
      {"empty text is the default, even with a setting", "alsa_input.usb",
       {{"mic", true}, {"system", false}, {"micDevice", ""}}, {"", std::nullopt}},
      {"blank setting is the default", "  ", {{"mic", true}, {"system", false}}, {std::nullopt}},
      {"an id that is gone is the default", std::nullopt, {{"mic", true}, {"system", false}, {"micDevice", "usb-old"}},
       {"usb-old", std::nullopt}},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets or removes the setting, so it never inherits the previous case's value.
    if (c.setting)
      f.app.settings_store()->set("micDevice", *c.setting);
    else
      f.app.settings_store()->remove("micDevice");
    call("start_audio_monitor", c.args);
    ASSERT_TRUE(wait_until([&] { return f.fake.audio.open_streams() == 1; }));
    call("stop_audio_monitor");
    const auto opens = f.fake.audio.opens();
    std::vector<std::optional<std::string>> ids;
    // The slice from before holds only this case's opens; two ids mean the first device was tried
    // and then the default (nullopt) was opened.
    for (std::size_t i = before; i < opens.size(); ++i) ids.push_back(opens[i].device_id);
    EXPECT_EQ(ids, c.opened);
    before = opens.size();
  }
}

TEST_F(MonitorTest, BadArgumentsAreRefused) {
  struct Case {
    Json args;
    std::string rejection;
  } cases[] = {
      {{{"system", true}}, "invalid args `mic` for command `start_audio_monitor`: command start_audio_monitor missing required key mic"},
      {{{"mic", 1}, {"system", true}},
       "invalid args `mic` for command `start_audio_monitor`: invalid type: integer `1`, expected a boolean"},
      {{{"mic", true}, {"system", true}, {"micDevice", 5}},
       "invalid args `micDevice` for command `start_audio_monitor`: invalid type: integer `5`, expected a string"},
  };
  // Each refusal comes from the argument reader before anything starts, so no stream is ever
  // opened.
  for (const auto& c : cases) EXPECT_EQ(call("start_audio_monitor", c.args)->rejection(), c.rejection);
  EXPECT_TRUE(f.fake.audio.opens().empty());
}

TEST_F(MonitorTest, AMonitorThatCannotOpenShowsNothingElse) {
  // Only the microphone fails to open; the start still answers null and the system meter runs.
  f.fake.audio.open_failure[AudioSource::kMicrophone] = "No such entity";
  EXPECT_EQ(call("start_audio_monitor", {{"mic", true}, {"system", true}})->json_value(), Json(nullptr));
  ASSERT_TRUE(wait_until([&] { return count_levels("system") >= 1; }));
  call("stop_audio_monitor");
  // The monitor that could not open sends no level at all, not even a final zero.
  EXPECT_EQ(count_levels("mic"), 0u);
}

TEST_F(MonitorTest, ListsMicrophonesAndNeverFails) {
  EXPECT_EQ(call("list_audio_devices")->json_value()->dump(),
            R"([{"id":"alsa_input.usb","name":"USB Microphone"},{"id":"alsa_input.pci","name":"Built-in Audio"}])");
  f.fake.audio.fail_devices = true;
  // A failed device listing answers an empty array instead of a rejection.
  EXPECT_EQ(call("list_audio_devices")->json_value(), Json::array());
}

}  // namespace
}  // namespace morvane
