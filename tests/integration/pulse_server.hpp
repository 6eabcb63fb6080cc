#pragma once
// A private PulseAudio server for one test binary: its own runtime folder and socket, no configuration of
// the machine's, a null sink "speakers" as the default output. The test process and the tools it runs
// (pactl, pacat) reach it through PULSE_SERVER.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "programs.hpp"

namespace morvane::test {

class PulseServer {
 public:
  // `speakers_options` go on the null sink's load line (module-null-sink's own arguments).
  explicit PulseServer(const std::string& speakers_options = "") {
    std::string tmpl = "/tmp/morvane-pulse-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "home");
    chmod((dir / "run").c_str(), 0700);
    const std::string socket = (dir / "native").string();
    // The server and the client library look for a cookie and a runtime folder: both stay in ours.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("PULSE_COOKIE", (dir / "cookie").c_str(), 1);
    // Off the session bus: a desktop's own server (or the test environment's) already owns its name there.
    pid_ = spawn({"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + (dir / "run").string(), "HOME=" + (dir / "home").string(),
                  "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                  "--load=module-null-sink sink_name=speakers" + (speakers_options.empty() ? "" : " " + speakers_options),
                  // As on a desktop: streams of a device that goes away are moved elsewhere unless they
                  // refuse to be.
                  "--load=module-rescue-streams"},
                 "");
    for (int i = 0; i < 200; ++i) {
      if (pactl({"info"}).first == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (pactl({"set-default-sink", "speakers"}).first != 0) throw std::runtime_error("pulseaudio did not start");
  }
  ~PulseServer() {
    stop(pid_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  pid_t pid() const { return pid_; }

  std::pair<int, std::string> pactl(std::vector<std::string> args) {
    args.insert(args.begin(), "pactl");
    return run_program(args);
  }
  // Loads a module and answers its index (for unloading).
  std::string load(std::vector<std::string> args) {
    args.insert(args.begin(), "load-module");
    auto [status, out] = pactl(args);
    if (status != 0) throw std::runtime_error("load-module failed: " + args[1]);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  // Plays interleaved stereo f32le 48 kHz into a sink in the background; stop_playing or the
  // destructor ends it.
  // A short buffer starts the sound at once; a long one rides out a loaded machine without gaps.
  pid_t play(const std::vector<float>& samples, const std::string& sink, int latency_ms = 20) {
    const auto file = dir / ("play-" + std::to_string(++plays_) + ".raw");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    return spawn({"pacat", "--playback", "--device=" + sink, "--format=float32le", "--rate=48000", "--channels=2",
                  "--latency-msec=" + std::to_string(latency_ms), file.string()},
                 "");
  }

  std::filesystem::path dir;

 private:
  pid_t pid_ = -1;
  int plays_ = 0;
};

// A sine of `hz` at `amplitude` on both channels, interleaved.
inline std::vector<float> stereo_sine(double hz, float amplitude, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * 48000);
  std::vector<float> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i)
    out[2 * i] = out[2 * i + 1] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000.0));
  return out;
}

// The power of one frequency in a mono signal (Goertzel), normalised by the length.
inline double goertzel_power(const std::vector<float>& mono, double hz) {
  const double w = 2 * std::numbers::pi * hz / 48000.0;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : mono) {
    const double s = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double n = static_cast<double>(mono.size());
  return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n);
}

}  // namespace morvane::test
