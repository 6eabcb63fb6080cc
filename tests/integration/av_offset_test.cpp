// A video with system audio on a real X server and a real PulseAudio server, recorded through the real
// commands: a click written into an open playback stream and a white flash painted at the same instant
// must both come out in the muxed file, on one timeline. The click is heard once the null sink plays it,
// which the server says is the click stream's buffer plus sink latency, read just before the write (a
// millisecond or two on the sink this test uses, below). The click must land within 60 ms of that play
// time, which also fails a track start taken from timing measured before the server had queued anything
// for the stream (+1 s).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <regex>
#include <thread>

#include "platform/linux/pulse_audio.hpp"
#include "pulse_server.hpp"
#include "record/temp_files.hpp"
#include "record/video_session.hpp"
#include "recording_fixture.hpp"
#include "unit/record/record_test_util.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kSide = 160;  // the flash window, at (0, 0), black until the click

// The time of the first frame whose centre turned white, on the file's own timeline.
std::optional<double> flash_time(const std::filesystem::path& file) {
  const std::string log = test::run_program({"ffmpeg", "-hide_banner", "-copyts", "-i", file.string(), "-map", "0:v",
                                             "-vf", "crop=32:32:64:64,showinfo", "-f", "null", "-"},
                                            test::Captured::kErrors).second;
  static const std::regex frame(R"(pts_time:\s*([0-9.]+).*?mean:\[(\d+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), frame); it != std::sregex_iterator(); ++it)
    if (std::stoi((*it)[2]) > 128) return std::stod((*it)[1]);
  return std::nullopt;
}

// The time the audio first leaves silence, on the same timeline.
std::optional<double> click_time(const std::filesystem::path& file) {
  const std::string log = test::run_program({"ffmpeg", "-hide_banner", "-copyts", "-i", file.string(), "-map", "0:a:0",
                                             "-af", "silencedetect=noise=-30dB:duration=0.05", "-f", "null", "-"},
                                            test::Captured::kErrors).second;
  static const std::regex end(R"(silence_end:\s*([0-9.]+))");
  std::smatch m;
  if (std::regex_search(log, m, end)) return std::stod(m[1]);
  return std::nullopt;
}

// A player whose stream is open before the click: the click is written into it at the instant of the
// flash, and the server plays it within the stream's 10 ms latency.
class ClickPlayer {
 public:
  explicit ClickPlayer(test::PulseServer& server) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    test::ChildStreams streams;
    streams.in = in[0];
    pid_ = test::spawn({"pacat", "--playback", "--device=speakers", "--stream-name=morvane-click",
                        "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=10"},
                       "", -1, streams);
    close(in[0]);
    fd_ = in[1];
    for (int i = 0; i < 400 && !connected(server); ++i) std::this_thread::sleep_for(25ms);
  }
  ~ClickPlayer() {
    close(fd_);
    test::stop(pid_);
  }
  // The server's word on how long a sample written now takes to be played: the stream's buffer and the
  // sink's latency, as "pactl list sink-inputs" reports them.
  static std::optional<double> latency(test::PulseServer& server) {
    const std::string list = server.pactl({"list", "sink-inputs"}).second;
    // The click's block: from its "Sink Input #" heading to its stream name (the latencies come before it).
    const std::size_t name = list.find("morvane-click");
    if (name == std::string::npos) return std::nullopt;
    const std::size_t heading = list.rfind("Sink Input #", name);
    const std::size_t begin = heading == std::string::npos ? 0 : heading;
    const std::string input = list.substr(begin, name - begin);
    double total = 0;
    int found = 0;
    for (const char* key : {"Buffer Latency: ", "Sink Latency: "}) {
      const std::size_t k = input.find(key);
      if (k == std::string::npos) continue;
      total += std::stod(input.substr(k + std::strlen(key))) / 1e6;
      ++found;
    }
    if (found != 2) return std::nullopt;
    return total;
  }
  static bool connected(test::PulseServer& server) {
    return server.pactl({"list", "sink-inputs"}).second.find("morvane-click") != std::string::npos;
  }
  // Writes the samples (interleaved stereo); answers whether all went into the pipe.
  bool play(const std::vector<float>& samples) {
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size() * sizeof(float);
    while (left > 0) {
      const ssize_t n = write(fd_, bytes, left);
      if (n <= 0) return false;
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

struct AvOffsetTest : test::RecordingFixture {
  static inline test::XServer* x = nullptr;
  static inline test::PulseServer* pulse_server = nullptr;
  static inline PulseAudioCapture* pulse = nullptr;  // outlives every fixture's app
  static inline pid_t keep_awake = -1;
  static void SetUpTestSuite() {
    x = new test::XServer("640x480x24", false);
    // Without rewinds: an idle null sink renders far ahead, and when a new stream starts it rewinds and
    // plays that stream's first samples at once, so neither the server's latency figure at the write nor
    // any other figure the test can read says when the click was played (the recorded click then followed
    // that figure less 50 to 75 ms). A sink that cannot rewind plays each sample when its latency says, as a
    // sound card with a fixed buffer does.
    pulse_server = new test::PulseServer("norewinds=1");
    pulse = new PulseAudioCapture("Morvane tests");
    // An idle null sink renders in blocks of up to two seconds; a stream of silence keeps it rendering in
    // small blocks, as a sound card does.
    keep_awake = pulse_server->play(std::vector<float>(2 * 48000 * 240, 0.0f), "speakers");
  }
  static void TearDownTestSuite() {
    test::stop(keep_awake);
    delete pulse;
    delete pulse_server;
    delete x;
  }

  AvOffsetTest() : RecordingFixture(x->display) { f.app.platform().audio = pulse; }
};

TEST_F(AvOffsetTest, AFlashAndAClickAtTheSameInstantStayTogetherInTheFile) {
  xcb_connection_t* c = xcb_connect(x->display.c_str(), nullptr);
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {s->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, kSide, kSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, w);
  const xcb_gcontext_t white = xcb_generate_id(c);
  xcb_create_gc(c, white, w, XCB_GC_FOREGROUND, &s->white_pixel);
  auto sync = [&] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
  sync();

  ClickPlayer player(*pulse_server);
  ASSERT_TRUE(ClickPlayer::connected(*pulse_server)) << "the click's player did not connect";
  const std::uint32_t monitor_id = screen.monitors().at(0).id;
  call_ok("start_video_capture");
  call_ok("complete_video_capture",
          Json{{"monitorId", monitor_id},
               {"rect", {{"x", 0}, {"y", 0}, {"width", kSide}, {"height", kSide}}},
               {"opts", {{"fps", 60}, {"captureCursor", false}, {"delayMs", 0}, {"scalePct", 100},
                         {"container", "mkv"}, {"codec", "x264"}, {"bitrateKbps", 0}, {"crf", 23},
                         {"systemEnabled", true}, {"micEnabled", false}}}});
  ASSERT_TRUE(wait_for([this] { return has_event("video-recording-started"); }, 20s));
  // ffmpeg opens its output once it has read the first frame: from then on the video runs.
  const std::filesystem::path temp = private_temp_dir_path(f.fake.desktop.temp);
  ASSERT_TRUE(wait_for(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(temp, ec))
          if (e.path().extension() == ".mkv") return true;
        return false;
      },
      20s));
  std::this_thread::sleep_for(1s);  // a second of black and silence before the click: part of the recording

  // A 30 ms burst at 1 kHz and the flash, at the same instant.
  const std::vector<float> click = test::stereo_sine(1000, 0.8f, 0.03);
  const std::optional<double> played_after = ClickPlayer::latency(*pulse_server);
  std::printf("[a/v] the click's stream plays %.1f ms after it is written\n", played_after.value_or(-1) * 1000);
  ASSERT_TRUE(player.play(click));
  const xcb_rectangle_t all{0, 0, kSide, kSide};
  xcb_poly_fill_rectangle(c, w, white, 1, &all);
  sync();
  std::this_thread::sleep_for(1s);  // the flash stays on screen for a second of recording
  call_ok("stop_video_recording", {{"save", true}});
  ASSERT_TRUE(wait_for([this] { return !video_session_active(f.app); }, 120s));
  xcb_disconnect(c);
  for (const auto& e : f.fake.shell.events()) {
    EXPECT_NE(e.event, "recording-error") << e.payload.dump();
    EXPECT_NE(e.event, "recording-warning") << e.payload.dump();
  }

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(captures)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const Json probe = test::ffprobe(files[0]);
  ASSERT_EQ(probe["streams"].size(), 2u) << probe.dump();
  EXPECT_EQ(probe["streams"][1].value("codec_type", ""), "audio");
  const auto flash = flash_time(files[0]);
  const auto sound = click_time(files[0]);
  ASSERT_TRUE(flash) << "no white frame in the video";
  ASSERT_TRUE(sound) << "no click in the audio";
  const double offset = *sound - *flash;  // positive: the sound comes after the picture
  std::printf("[a/v] flash at %.3f s, click at %.3f s: audio %+.1f ms from the video\n", *flash, *sound,
              offset * 1000);
  ASSERT_TRUE(played_after) << "pactl gave no latency for the click's stream";
  std::printf("[a/v] less the click stream's latency: %+.1f ms\n", (offset - *played_after) * 1000);
  EXPECT_LT(std::abs(offset - *played_after), 0.06);
  // The temporary video and its raw track are gone.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(temp, ec))
    ADD_FAILURE() << "left in the temporary folder: " << e.path();
}

}  // namespace
}  // namespace morvane
