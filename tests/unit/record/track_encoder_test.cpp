// The compressed track on the real ffmpeg: how small it is, where its sound lands, and what a killed or
// stopped encoder leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "base/process.hpp"
#include "record/encoder.hpp"
#include "record/track_encoder.hpp"
#include "unit/record/record_test_util.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// `seconds` of the track format: silence, then a 1 kHz tone from `tone_from` on.
std::vector<std::uint8_t> track_pcm(double seconds, double tone_from) {
  const auto frames = static_cast<std::size_t>(seconds * 48000);
  std::vector<float> samples(frames * 2, 0.0f);
  for (std::size_t f = static_cast<std::size_t>(tone_from * 48000); f < frames; ++f)
    samples[2 * f] = samples[2 * f + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(f) / 48000));
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// The file decoded to mono f32le, as a player reads it, and what the decoder said.
std::vector<float> decoded(const std::filesystem::path& file) {
  const std::string raw = test::shell_output("ffmpeg -v quiet -i '" + file.string() + "' -f f32le -ac 1 -");
  std::vector<float> out(raw.size() / sizeof(float));
  std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
  return out;
}
std::string decode_errors(const std::filesystem::path& file) {
  return test::shell_output("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1");
}

void write_in_blocks(TrackEncoder& encoder, const std::vector<std::uint8_t>& pcm) {
  for (std::size_t at = 0; at < pcm.size(); at += 3840)  // 10 ms a block, as a capture pass hands them
    encoder.write(pcm.data() + at, std::min<std::size_t>(3840, pcm.size() - at));
}

TEST(TrackEncoderReal, CompressesAndKeepsEachFrameInItsPlace) {
  ignore_sigpipe();
  test::ScratchDir dir;
  const auto file = dir / "morvane-rec-1-mic.aac";
  const std::vector<std::uint8_t> pcm = track_pcm(3.0, 1.0);
  {
    TrackEncoder encoder("ffmpeg", file);
    write_in_blocks(encoder, pcm);
    EXPECT_EQ(encoder.finish(), std::nullopt);
  }
  const auto size = std::filesystem::file_size(file);
  EXPECT_LT(size, pcm.size() * 15 / 100) << size << " bytes for " << pcm.size() << " of the track format";
  EXPECT_EQ(decode_errors(file), "");
  const std::vector<float> sound = decoded(file);
  std::size_t onset = 0;
  while (onset < sound.size() && std::fabs(sound[onset]) < 0.1f) ++onset;
  ASSERT_LT(onset, sound.size()) << "no tone in " << sound.size() << " decoded frames";
  // The tone begins at 1 s of what was written, behind the encoder's priming: the mux's shift.
  EXPECT_NEAR(static_cast<double>(onset), 48000.0 + kTrackEncoderDelayFrames, 96) << "2 ms either way";
  EXPECT_NEAR(static_cast<double>(sound.size()), 3.0 * 48000 + kTrackEncoderDelayFrames, 2048);
}

TEST(TrackEncoderReal, AKilledEncoderLeavesAPlayableFileAndAStoppedOneIsFound) {
  ignore_sigpipe();
  test::ScratchDir dir;
  const std::vector<std::uint8_t> pcm = track_pcm(2.0, 0.0);
  {
    const auto file = dir / "killed.aac";
    TrackEncoder encoder("ffmpeg", file);
    write_in_blocks(encoder, pcm);
    // Each frame is flushed as it is made: once the file holds most of what was written, the kill comes.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::error_code ec;
    const auto size = [&] {
      const auto n = std::filesystem::file_size(file, ec);
      return ec ? 0 : n;
    };
    while (size() < 40'000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ::kill(encoder.pid(), SIGKILL);
    EXPECT_EQ(decode_errors(file), "");
    const std::vector<float> sound = decoded(file);
    EXPECT_GT(sound.size(), 48000u * 3 / 2) << "frames decoded from " << size() << " bytes";
    // Its end is a write failure, then a finish that says how it ended.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(encoder.pid()), &info, WEXITED | WNOWAIT);
    EXPECT_THROW(write_in_blocks(encoder, pcm), std::runtime_error);
    const auto ended = encoder.finish();
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(ended->find("signal: 9"), std::string::npos) << *ended;
  }
  {
    TrackEncoder encoder("ffmpeg", dir / "stopped.aac");
    ::kill(encoder.pid(), SIGSTOP);
    const auto began = std::chrono::steady_clock::now();
    try {
      for (int i = 0; i < 4; ++i) write_in_blocks(encoder, pcm);  // more than its pipe holds
      FAIL() << "a stopped encoder took every write";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), kTrackEncoderStuckText);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, kEncoderStallLimit);
  }
}

}  // namespace
}  // namespace morvane
