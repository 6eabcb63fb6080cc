#pragma once
// Helpers of the recording tests: a scratch folder, the fake ffmpeg script, ffprobe.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace morvane::test {

struct ScratchDir {
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvane-rectest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  std::filesystem::path path;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The fake ffmpeg of tests/fixtures, copied into its own folder with its mode file.
struct FakeFfmpeg {
  explicit FakeFfmpeg(const std::string& mode) {
    program = dir / "ffmpeg";
    std::filesystem::copy_file(std::filesystem::path(MORVANE_TEST_FIXTURES) / "fake_ffmpeg.sh", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    write_text(dir / "mode", mode);
  }
  // The argument lists of every run so far.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out(1);
    std::istringstream in(read_text(dir / "argv.log"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--") out.emplace_back();
      else out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }
  ScratchDir dir;
  std::filesystem::path program;
};

// Standard output of a shell command (test-side only: the paths are our own scratch paths).
inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  for (size_t n = 0; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

// Seconds of sound in a compressed track as it grows: its whole ADTS frames of 1,024 frames at 48 kHz (a
// silent frame is a few bytes, so its size says little).
inline double track_seconds(const std::filesystem::path& file) {
  const std::string b = read_text(file);
  std::size_t at = 0, frames = 0;
  while (at + 7 <= b.size() && static_cast<unsigned char>(b[at]) == 0xFF && (static_cast<unsigned char>(b[at + 1]) & 0xF0) == 0xF0) {
    const std::size_t length = ((static_cast<unsigned char>(b[at + 3]) & 3u) << 11) |
                               (static_cast<unsigned char>(b[at + 4]) << 3) | (static_cast<unsigned char>(b[at + 5]) >> 5);
    if (length < 7 || at + length > b.size()) break;
    at += length;
    ++frames;
  }
  return static_cast<double>(frames) * 1024 / 48000;
}

inline Json ffprobe(const std::filesystem::path& file) {
  const std::string out = shell_output("ffprobe -v error -count_frames -show_streams -show_format -of json '" +
                                       file.string() + "'");
  return Json::parse(out.empty() ? "{}" : out);
}

}  // namespace morvane::test
