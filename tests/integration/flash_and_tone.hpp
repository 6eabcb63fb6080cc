#pragma once
// What the A/V tests read back from a recording of a white flash and a sound, on the file's own timeline,
// the window they flash and the playback stream they play the sound through.
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "programs.hpp"
#include "pulse_server.hpp"

namespace morvane::test {

// A square at (0, 0) over every other window, on a connection of its own, black until flashed.
class FlashWindow {
 public:
  FlashWindow(const std::string& display, std::uint16_t side) : c_(xcb_connect(display.c_str(), nullptr)), side_(side) {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {s->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, s->root, 0, 0, side, side, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w_);
    white_ = pen(s->white_pixel);
    black_ = pen(s->black_pixel);
    paint(false);
  }
  ~FlashWindow() { xcb_disconnect(c_); }
  FlashWindow(const FlashWindow&) = delete;
  FlashWindow& operator=(const FlashWindow&) = delete;

  // Fills the square white or black; returns once the server has drawn it.
  void paint(bool white) {
    const xcb_rectangle_t all{0, 0, side_, side_};
    xcb_poly_fill_rectangle(c_, w_, white ? white_ : black_, 1, &all);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_gcontext_t pen(std::uint32_t pixel) {
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, w_, XCB_GC_FOREGROUND, &pixel);
    return gc;
  }

  xcb_connection_t* c_;
  std::uint16_t side_;
  xcb_window_t w_ = 0;
  xcb_gcontext_t white_ = 0, black_ = 0;
};

// Instants where the centre of the picture (32x32 at 64,64) turns white.
inline std::vector<double> flash_times(const std::filesystem::path& file) {
  const std::string log = run_program({"ffmpeg", "-hide_banner", "-copyts", "-i", file.string(), "-map", "0:v", "-vf",
                                       "crop=32:32:64:64,showinfo", "-f", "null", "-"},
                                      Captured::kErrors).second;
  static const std::regex frame(R"(pts_time:\s*([0-9.]+).*?mean:\[(\d+))");
  std::vector<double> out;
  bool white = false;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), frame); it != std::sregex_iterator(); ++it) {
    const bool now_white = std::stoi((*it)[2]) > 128;
    if (now_white && !white) out.push_back(std::stod((*it)[1]));
    white = now_white;
  }
  return out;
}

// Instants where audio stream `index` leaves silence.
inline std::vector<double> sound_times(const std::filesystem::path& file, int index) {
  const std::string log = run_program({"ffmpeg", "-hide_banner", "-copyts", "-i", file.string(), "-map",
                                       "0:a:" + std::to_string(index), "-af", "silencedetect=noise=-30dB:duration=0.05",
                                       "-f", "null", "-"},
                                      Captured::kErrors).second;
  static const std::regex end(R"(silence_end:\s*([0-9.]+))");
  std::vector<double> out;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), end); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

// A playback stream into `sink`, open before the sound: each sound is written into it at its instant, and the
// server plays it within the stream's 10 ms latency.
class StreamPlayer {
 public:
  StreamPlayer(PulseServer& server, const std::string& sink, const std::string& name) : server_(server), name_(name) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    ChildStreams streams;
    streams.in = in[0];
    pid_ = spawn({"pacat", "--playback", "--device=" + sink, "--stream-name=" + name, "--format=float32le",
                  "--rate=48000", "--channels=2", "--latency-msec=10"},
                 "", -1, streams);
    close(in[0]);
    fd_ = in[1];
    for (int i = 0; i < 400 && !connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~StreamPlayer() {
    close(fd_);
    stop(pid_);
  }
  StreamPlayer(const StreamPlayer&) = delete;
  StreamPlayer& operator=(const StreamPlayer&) = delete;

  bool connected() { return server_.pactl({"list", "sink-inputs"}).second.find(name_) != std::string::npos; }
  // The server's word on how long a sample written now takes to be played: the stream's buffer and the
  // sink's latency, as "pactl list sink-inputs" reports them.
  std::optional<double> latency() {
    const std::string list = server_.pactl({"list", "sink-inputs"}).second;
    // The stream's block: from its "Sink Input #" heading to its name (the latencies come before it).
    const std::size_t name = list.find(name_);
    if (name == std::string::npos) return std::nullopt;
    const std::size_t heading = list.rfind("Sink Input #", name);
    const std::size_t begin = heading == std::string::npos ? 0 : heading;
    const std::string input = list.substr(begin, name - begin);
    double total = 0;
    for (const char* key : {"Buffer Latency: ", "Sink Latency: "}) {
      const std::size_t k = input.find(key);
      if (k == std::string::npos) return std::nullopt;
      total += std::stod(input.substr(k + std::strlen(key))) / 1e6;
    }
    return total;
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
  PulseServer& server_;
  std::string name_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace morvane::test
