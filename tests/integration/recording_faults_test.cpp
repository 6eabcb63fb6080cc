// Video recordings whose helpers die under them, on a real X server with the real ffmpeg and a real
// PulseAudio server: the encoder killed mid-recording, and the sound server gone while both tracks record.
// The user is told why, what was recorded until then is saved or kept aside where the message says, and
// the next recording works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/pulse_audio.hpp"
#include "pulse_server.hpp"
#include "record/temp_files.hpp"
#include "record/video_session.hpp"
#include "recording_fixture.hpp"
#include "unit/record/record_test_util.hpp"
#include "x_painter.hpp"
#include "x_server.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// An ffmpeg this process started whose command line holds `word`, or -1: "matroska" finds the video's
// encoder (its input), "-mic.aac" or "-system.aac" a track's.
pid_t ffmpeg_child(const std::string& word = "matroska") {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = test::read_text(e.path() / "stat");
    const auto close_paren = stat.rfind(')');
    if (stat.empty() || close_paren == std::string::npos) continue;
    const std::string comm = stat.substr(stat.find('(') + 1, close_paren - stat.find('(') - 1);
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != getpid() || comm != "ffmpeg" || state == 'Z') continue;
    std::string args = test::read_text(e.path() / "cmdline");
    std::replace(args.begin(), args.end(), '\0', ' ');
    if (args.find(word) != std::string::npos) return std::stoi(e.path().filename().string());
  }
  return -1;
}

// A client in its own process that covers the recorded region with boxes of changing colours, so every
// frame costs the encoder real bytes and its output reaches the disk within a second.
void paint_noise(const std::string& display, int ready_fd) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {s->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 320, 240, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, w);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  test::LivePainter::drawn_once(c, ready_fd);
  std::uint32_t state = 12345;
  const auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (;;) {
    for (int y = 0; y < 240; y += 8)
      for (int x = 0; x < 320; x += 8) {
        const std::uint32_t colour = next() >> 8;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 8, 8};
        xcb_poly_fill_rectangle(c, w, gc, 1, &r);
      }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) return;
    usleep(20000);
  }
}

std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The stream kinds of a media file ("video", "audio") and its decoded video frames.
struct Probe {
  std::vector<std::string> streams;
  int video_frames = 0;
};
Probe probe(const std::filesystem::path& file) {
  Probe p;
  const Json info = test::ffprobe(file);
  for (const auto& s : info.value("streams", Json::array())) {
    p.streams.push_back(s.value("codec_type", ""));
    if (s.value("codec_type", "") == "video") p.video_frames = std::stoi(s.value("nb_read_frames", "0"));
  }
  return p;
}

struct RecordingFaultsTest : test::RecordingFixture {
  static void SetUpTestSuite() { server_ = new test::XServer("640x480x24", true); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  RecordingFaultsTest() : RecordingFixture(server_->display) { f.app.platform().audio = &pulse; }

  std::filesystem::path temp_dir() const { return private_temp_dir_path(f.fake.desktop.temp); }
  std::filesystem::path temp_file(const std::string& name) const {
    return temp_dir() / (std::string(kTempRecordingPrefix) + std::to_string(getpid()) + name);
  }

  void start(bool audio, const std::string& container = "mkv", bool mic = true) {
    call_ok("start_video_capture");
    call_ok("complete_video_capture",
            Json{{"monitorId", screen.monitors().at(0).id},
                 {"rect", {{"x", 0}, {"y", 0}, {"width", 320}, {"height", 240}}},
                 {"opts",
                  {{"fps", 15}, {"captureCursor", false}, {"delayMs", 0}, {"scalePct", 100}, {"container", container},
                   {"codec", "x264"}, {"bitrateKbps", 0}, {"crf", 30}, {"micEnabled", audio && mic},
                   {"systemEnabled", audio}}}});
  }
  // ffmpeg opens its output once it has read the first frame; what it encodes reaches the disk in
  // clusters of a few seconds, and in full when its input ends.
  bool output_open() {
    const bool open = wait_for([&] { return std::filesystem::exists(temp_file(".mkv")); }, 30s);
    if (!open) ADD_FAILURE() << "ffmpeg did not open its output";
    return open;
  }
  bool frames_on_disk() {
    const bool written = wait_for([&] { return size_of(temp_file(".mkv")) > 0; }, 30s);
    if (!written) ADD_FAILURE() << "the temporary video did not grow";
    return written;
  }
  // A quarter of a second in each track.
  bool tracks_recording() {
    const bool growing = wait_for(
        [&] { return test::track_seconds(temp_file("-mic.aac")) > 0.25 && test::track_seconds(temp_file("-system.aac")) > 0.25; }, 30s);
    if (!growing) ADD_FAILURE() << "the tracks did not grow";
    return growing;
  }
  void stop_and_wait(bool save) {
    call_ok("stop_video_recording", {{"save", save}});
    ASSERT_TRUE(wait_for([&] { return !video_session_active(f.app); }, 60s));
  }
  std::vector<std::string> messages(const std::string& event) {
    std::vector<std::string> out;
    for (const auto& e : f.fake.shell.events())
      if (e.event == event) out.push_back(e.payload.value("message", ""));
    return out;
  }
  std::string all_events() {
    std::string out;
    for (const auto& e : f.fake.shell.events())
      if (e.event.rfind("recording-", 0) == 0) out += e.event + " " + e.payload.dump() + "\n";
    return out;
  }
  // A plain recording after a fault: one new file in the captures folder, with the streams asked for.
  void expect_next_recording_works(bool audio) {
    const auto before = files_in(captures);
    const auto errors = messages("recording-error").size();
    start(audio);
    if (!output_open() || (audio && !tracks_recording())) return;
    stop_and_wait(true);
    EXPECT_EQ(messages("recording-error").size(), errors) << all_events();
    const auto after = files_in(captures);
    ASSERT_EQ(after.size(), before.size() + 1) << all_events();
    const Probe p = probe(after.back());
    EXPECT_GT(p.video_frames, 0) << after.back();
    const std::vector<std::string> expected =
        audio ? std::vector<std::string>{"video", "audio", "audio"} : std::vector<std::string>{"video"};
    EXPECT_EQ(p.streams, expected) << after.back();
  }

  test::LivePainter noise{server_->display, paint_noise};
  std::unique_ptr<test::PulseServer> sound = std::make_unique<test::PulseServer>();
  PulseAudioCapture pulse{"Morvane tests"};
  static test::XServer* server_;
};
test::XServer* RecordingFaultsTest::server_ = nullptr;

// What a whole decode of a file says: ffmpeg's exit status and every error it printed.
std::pair<int, std::string> decode_whole(const std::filesystem::path& file) {
  return test::run_program({"ffmpeg", "-hide_banner", "-v", "error", "-i", file.string(), "-map", "0", "-f", "null", "-"},
                           test::Captured::kErrors);
}

// The loudest sample of stream `stream` in dB under full scale (-91 when there is none to read).
double max_volume(const std::filesystem::path& file, const std::string& stream) {
  const std::string volume = test::run_program({"ffmpeg", "-hide_banner", "-i", file.string(), "-map", stream, "-af",
                                                "volumedetect", "-f", "null", "-"},
                                               test::Captured::kErrors).second;
  const auto at = volume.find("max_volume: ");
  return at == std::string::npos ? -91.0 : std::stod(volume.substr(at + 12));
}

TEST_F(RecordingFaultsTest, AKilledEncoderIsReportedAndWhatItWroteIsKeptAsideAndPlays) {
  // Every container with and without tracks: the encoder writes a file that is whole up to where it is cut.
  const pid_t player = sound->play(std::vector<float>(2 * 48000 * 240, 0.0f), "speakers");
  for (const std::string container : {"mkv", "mp4"})
    for (const bool audio : {false, true}) {
      SCOPED_TRACE(container + (audio ? " with both tracks" : " without audio"));
      f.fake.shell.clear_events();
      start(audio, container);
      ASSERT_TRUE(frames_on_disk());
      if (audio) {
        ASSERT_TRUE(tracks_recording());
      }
      const pid_t ffmpeg = ffmpeg_child();
      ASSERT_GT(ffmpeg, 0) << "no ffmpeg child found";
      ASSERT_EQ(kill(ffmpeg, SIGKILL), 0);
      // The slot is emptied before the windows close and the failure is sent: wait for the message too.
      ASSERT_TRUE(wait_for([&] { return !video_session_active(f.app) && !messages("recording-error").empty(); }, 60s))
          << "the recording did not end with a message: " << all_events();

      const auto errors = messages("recording-error");
      ASSERT_EQ(errors.size(), 1u) << all_events();
      const std::string& text = errors[0];
      EXPECT_EQ(text.rfind("Video recording failed: ffmpeg exited with signal: 9", 0), 0u) << text;
      // The message names where the frames so far are, and they are there, under a name no sweep takes.
      const auto at = text.find(kept_recordings_dir(f.app).string() + "/morvane-kept-");
      ASSERT_NE(at, std::string::npos) << text;
      const std::filesystem::path kept = text.substr(at, text.find(".mkv", at) + 4 - at);
      const Probe p = probe(kept);
      EXPECT_GT(p.video_frames, 0) << kept;
      const auto [status, decode_errors] = decode_whole(kept);
      EXPECT_EQ(status, 0) << kept << ": " << decode_errors;
      EXPECT_EQ(decode_errors, "") << kept;
      const std::vector<std::string> streams =
          audio ? std::vector<std::string>{"video", "audio", "audio"} : std::vector<std::string>{"video"};
      EXPECT_EQ(p.streams, streams) << kept;
      EXPECT_TRUE(files_in(captures).empty());
      EXPECT_FALSE(std::filesystem::exists(temp_file(".mkv")));

      expect_next_recording_works(audio);
      EXPECT_TRUE(std::filesystem::exists(kept)) << "the next recording took the kept file";
      for (const auto& file : files_in(captures)) std::filesystem::remove(file);
    }
  test::stop(player);
}

TEST_F(RecordingFaultsTest, AKilledTrackEncoderEndsThatTrackWhichIsSavedUpToItsLastFrame) {
  const pid_t player = sound->play(std::vector<float>(2 * 48000 * 60, 0.0f), "speakers");
  start(true);
  ASSERT_TRUE(frames_on_disk());
  ASSERT_TRUE(tracks_recording());
  const pid_t mic_encoder = ffmpeg_child("-mic.aac");
  ASSERT_GT(mic_encoder, 0) << "no encoder of the microphone track found";
  ASSERT_EQ(kill(mic_encoder, SIGKILL), 0);
  // The system track goes on meanwhile, a second and more.
  const double system_then = test::track_seconds(temp_file("-system.aac"));
  ASSERT_TRUE(wait_for([&] { return test::track_seconds(temp_file("-system.aac")) > system_then + 1.5; }, 30s));
  stop_and_wait(true);
  test::stop(player);
  EXPECT_TRUE(messages("recording-error").empty()) << all_events();
  const auto saved = files_in(captures);
  ASSERT_EQ(saved.size(), 1u) << all_events();
  EXPECT_EQ(probe(saved[0]).streams, (std::vector<std::string>{"video", "audio", "audio"})) << saved[0];
  const auto [status, errors] = decode_whole(saved[0]);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(errors, "") << saved[0];
  // The microphone's stream ends where its encoder was killed, a second and more before the system's.
  const auto seconds_of = [&](const char* stream) {
    const std::string pcm = test::run_program({"ffmpeg", "-v", "error", "-i", saved[0].string(), "-map", stream,
                                               "-ac", "1", "-f", "f32le", "-"},
                                              test::Captured::kOutput).second;
    return static_cast<double>(pcm.size()) / (4 * 48000);
  };
  const double mic = seconds_of("0:a:0");
  const double system = seconds_of("0:a:1");
  EXPECT_GT(mic, 0.2) << "what the microphone's encoder wrote before the kill is lost";
  EXPECT_GT(system - mic, 1.0) << "microphone " << mic << " s, system " << system << " s";
}

TEST_F(RecordingFaultsTest, AStuckEncoderIsFoundWithinTenSecondsAndWhatItWroteIsKeptAside) {
  start(false);
  ASSERT_TRUE(frames_on_disk());
  const pid_t ffmpeg = ffmpeg_child();
  ASSERT_GT(ffmpeg, 0) << "no ffmpeg child found";
  // Alive but taking nothing: the pipe fills and the writer's write never returns.
  ASSERT_EQ(kill(ffmpeg, SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_for([&] { return !messages("recording-error").empty(); }, 60s)) << all_events();
  const double found_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  // Ten seconds of no headway from the write that hung, which began at most a pipe's fill after the stop.
  EXPECT_LT(found_after, 10 + 5) << "found after " << found_after << " s";
  ASSERT_TRUE(wait_for([&] { return !video_session_active(f.app); }, 30s));
  const std::string text = messages("recording-error").at(0);
  EXPECT_EQ(text.rfind("Video recording failed: ffmpeg stopped responding", 0), 0u) << text;
  const auto at = text.find(kept_recordings_dir(f.app).string() + "/morvane-kept-");
  ASSERT_NE(at, std::string::npos) << text;
  const std::filesystem::path kept = text.substr(at, text.find(".mkv", at) + 4 - at);
  EXPECT_GT(probe(kept).video_frames, 0) << kept;
  EXPECT_EQ(kill(ffmpeg, 0), -1) << "the stuck ffmpeg still runs";
  expect_next_recording_works(false);
}

TEST_F(RecordingFaultsTest, TheMuxWritesOnlyANameItMadeItself) {
  // Links planted in the captures folder, under every name a mux part could be guessed to have, point at
  // a file of the user's: the save must write neither through them nor over them.
  std::filesystem::create_directories(captures);
  const std::filesystem::path victim = f.fake.root / "precious.txt";
  std::ofstream(victim) << "keep me";
  for (const std::string ext : {"mkv", "mp4"})
    std::filesystem::create_symlink(victim, captures / (".morvane-mux-" + std::to_string(getpid()) + "." + ext));
  const pid_t player = sound->play(std::vector<float>(2 * 48000 * 60, 0.0f), "speakers");
  start(true, "mp4");
  ASSERT_TRUE(output_open());
  ASSERT_TRUE(tracks_recording());
  stop_and_wait(true);
  test::stop(player);
  EXPECT_TRUE(messages("recording-error").empty()) << all_events();
  EXPECT_EQ(test::read_text(victim), "keep me");
  std::vector<std::filesystem::path> saved;
  for (const auto& file : files_in(captures)) {
    if (file.filename().string().rfind(".morvane-mux-", 0) == 0) {
      EXPECT_TRUE(std::filesystem::is_symlink(file)) << "left behind: " << file;
      continue;
    }
    saved.push_back(file);
  }
  ASSERT_EQ(saved.size(), 1u) << all_events();
  EXPECT_EQ(probe(saved[0]).streams, (std::vector<std::string>{"video", "audio", "audio"})) << saved[0];
}

TEST_F(RecordingFaultsTest, TheSystemTrackFollowsTheOutputWhenItChanges) {
  sound->load({"module-null-sink", "sink_name=headset"});
  const pid_t player = sound->play(std::vector<float>(2 * 48000 * 60, 0.0f), "speakers");
  start(true, "mkv", false);
  ASSERT_TRUE(output_open());
  ASSERT_TRUE(wait_for([&] { return test::track_seconds(temp_file("-system.aac")) > 0.25; }, 30s)) << "the track did not grow";
  // A headset plugged in: the user now hears the headset, and the system track must record it.
  ASSERT_EQ(sound->pactl({"set-default-sink", "headset"}).first, 0);
  const auto recording_from = [&] {
    // "index<TAB>source index<TAB>..." of each recording stream, and the monitor's own index.
    std::istringstream sources(sound->pactl({"list", "short", "sources"}).second);
    std::string monitor, index, name, rest;
    while (sources >> index >> name && std::getline(sources, rest))
      if (name == "headset.monitor") monitor = index;
    if (monitor.empty()) return false;
    const std::string outputs = sound->pactl({"list", "short", "source-outputs"}).second;
    return outputs.find("\t" + monitor + "\t") != std::string::npos;
  };
  ASSERT_TRUE(wait_for(recording_from, 10s)) << sound->pactl({"list", "short", "source-outputs"}).second;
  // Silence keeps the headset rendering in small blocks, as a sound card does, then the tone.
  const pid_t headset = sound->play(std::vector<float>(2 * 48000 * 60, 0.0f), "headset");
  const pid_t tone = sound->play(test::stereo_sine(1000, 0.8f, 0.5), "headset");
  // The compressed track as it grows, decoded to its last whole frame.
  const auto tone_in_track = [&] { return max_volume(temp_file("-system.aac"), "0:a:0") > -20.0; };
  EXPECT_TRUE(wait_for(tone_in_track, 10s)) << "the headset's tone never reached the system track";
  stop_and_wait(true);
  test::stop(tone);
  test::stop(headset);
  test::stop(player);
  EXPECT_TRUE(messages("recording-error").empty()) << all_events();
  EXPECT_TRUE(messages("recording-warning").empty()) << all_events();
  const auto saved = files_in(captures);
  ASSERT_EQ(saved.size(), 1u) << all_events();
  EXPECT_GT(max_volume(saved[0], "0:a:0"), -20.0) << "the headset's tone is not in the system track";
}

TEST_F(RecordingFaultsTest, ASoundServerThatGoesAwayEndsTheTracksAndTheVideoIsSavedWithWhatTheyHold) {
  // Silence played into the output keeps the null sink's monitor delivering small blocks.
  const pid_t player = sound->play(std::vector<float>(2 * 48000 * 60, 0.0f), "speakers");
  start(true);
  ASSERT_TRUE(output_open());
  ASSERT_TRUE(tracks_recording());
  test::stop(player);
  sound.reset();  // the server ends
  ASSERT_TRUE(wait_for([&] { return messages("recording-warning").size() >= 2; }, 30s)) << all_events();
  const auto warnings = messages("recording-warning");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), std::string(kMicStoppedWarning)), warnings.end()) << all_events();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), std::string(kSystemStoppedWarning)), warnings.end())
      << all_events();
  stop_and_wait(true);
  EXPECT_TRUE(messages("recording-error").empty()) << all_events();
  const auto saved = files_in(captures);
  ASSERT_EQ(saved.size(), 1u) << all_events();
  const Probe p = probe(saved[0]);
  EXPECT_GT(p.video_frames, 0);
  EXPECT_EQ(p.streams, (std::vector<std::string>{"video", "audio", "audio"})) << saved[0];

  // With a sound server back, the next recording has both tracks again.
  sound = std::make_unique<test::PulseServer>();
  const pid_t again = sound->play(std::vector<float>(2 * 48000 * 60, 0.0f), "speakers");
  expect_next_recording_works(true);
  test::stop(again);
}

}  // namespace
}  // namespace morvane
