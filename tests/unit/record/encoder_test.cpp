// The encoder's threads and ending order against the fake ffmpeg, and a real encode and mux checked with
// ffprobe.
#include "record/encoder.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "record/ffmpeg.hpp"
#include "record/i420.hpp"
#include "record_test_util.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// The encoder takes I420: an RGBA picture converted as the recording loop converts a grab.
Frame as_i420(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  auto f = std::make_shared<std::vector<std::uint8_t>>(i420_layout(w, h).bytes);
  std::vector<std::uint8_t> pixels = rgba;
  convert_to_i420({pixels.data(), w, h, std::size_t{w} * 4, ChannelOrder::kRgbx}, f->data());
  return f;
}

Frame solid_frame(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, shade);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return as_i420(rgba, w, h);
}

// A frame with a bar that moves with `n`, so the encoder has motion to encode.
Frame moving_frame(std::uint32_t w, std::uint32_t h, int n) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      const bool bar = (x / 16) == static_cast<std::uint32_t>(n) % (w / 16);
      p[0] = bar ? 255 : static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = bar ? 255 : 64;
      p[3] = 255;
    }
  return as_i420(rgba, w, h);
}

std::vector<std::string> encode_args(std::uint32_t w, std::uint32_t h, std::uint32_t ow, std::uint32_t oh,
                                     std::uint32_t fps, const std::filesystem::path& out) {
  EncodeLine line;
  line.width = w;
  line.height = h;
  line.out_width = ow;
  line.out_height = oh;
  line.fps = fps;
  line.codec = {"libx264", false};
  line.crf = 23;
  line.output = out;
  return build_encode_args(line);
}

std::unique_ptr<Encoder> start_encoder(const std::string& ffmpeg, std::uint32_t w, std::uint32_t h, std::uint32_t ow,
                                       std::uint32_t oh, std::uint32_t fps, const std::filesystem::path& out) {
  return Encoder::start(ffmpeg, encode_args(w, h, ow, oh, fps, out), FrameShape{w, h, fps});
}

// Offers frames every `interval` until the queue closes or `limit` passes; answers the frames accepted.
int offer_until_closed(Encoder& enc, const Frame& frame, std::chrono::milliseconds interval,
                       std::chrono::milliseconds limit) {
  int accepted = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto r = enc.offer(frame, std::chrono::steady_clock::now());
    if (r == FrameQueue::Offer::kClosed) break;
    if (r == FrameQueue::Offer::kAccepted) ++accepted;
    std::this_thread::sleep_for(interval);
  }
  return accepted;
}

TEST(FrameQueue, DropsWhenFullAndClosesFromEitherEnd) {
  FrameQueue q(2);
  const TimedFrame f{solid_frame(2, 2, 0), std::chrono::microseconds(0)};
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kAccepted);
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kAccepted);
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kFull);
  EXPECT_TRUE(q.pop());
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kAccepted);
  q.close_sender();
  EXPECT_TRUE(q.pop());  // what was accepted is still delivered
  EXPECT_TRUE(q.pop());
  EXPECT_FALSE(q.pop());

  FrameQueue r(2);
  r.close_receiver();
  EXPECT_EQ(r.try_push(f), FrameQueue::Offer::kClosed);
  EXPECT_EQ(r.push(f, std::chrono::milliseconds(10)), FrameQueue::Offer::kClosed);
}

TEST(FrameQueue, ALowerCapacityKeepsWhatIsQueuedAndRefusesUntilBelowIt) {
  FrameQueue q(4);
  const TimedFrame f{solid_frame(2, 2, 0), std::chrono::microseconds(0)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kAccepted);
  q.set_capacity(2);
  EXPECT_EQ(q.capacity(), 2u);
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kFull);
  EXPECT_TRUE(q.pop());
  EXPECT_TRUE(q.pop());
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kFull);  // two still queued
  EXPECT_TRUE(q.pop());
  EXPECT_EQ(q.try_push(f), FrameQueue::Offer::kAccepted);
  q.close_sender();
  int left = 0;
  while (q.pop()) ++left;
  EXPECT_EQ(left, 2);
}

TEST(StartQueue, RoomWhileTheEncoderStartsIs128MiBOfFramesFromTwoToSixteen) {
  struct Case {
    std::uint32_t width, height;
    std::size_t frames;
  } cases[] = {
      {64, 48, 16},       // small frames: the frame limit
      {1920, 1080, 16},   // 8.3 MB: 16 fit
      {2560, 1440, 9},    // 14.7 MB
      {3840, 2160, 4},    // 33.2 MB
      {7680, 4320, 2},    // 132.7 MB: never fewer than the steady two
  };
  for (const auto& c : cases)
    EXPECT_EQ(start_queue_capacity(std::size_t{c.width} * c.height * 4), c.frames) << c.width << "x" << c.height;
}

TEST(EncoderFake, FramesGrabbedInTheFirstTwoSecondsGetTheStartRoomThenTheQueueIsTwo) {
  // An encoder that reads nothing until released, with frames larger than the pipe: the writer holds the
  // first one and the queue keeps the rest.
  test::FakeFfmpeg fake("stall");
  auto enc = start_encoder(fake.program.string(), 256, 256, 256, 256, 30, fake.dir / "out.mkv");
  const std::size_t room = start_queue_capacity(256 * 256 * 4);
  ASSERT_EQ(room, 16u);
  EXPECT_EQ(enc->queue_capacity(), room);
  const auto t0 = std::chrono::steady_clock::now();
  int accepted = 0;
  for (int i = 0; i < 40; ++i)  // every 10 ms of grab time, all within the first 2 s
    accepted += enc->offer(solid_frame(256, 256, 1), t0 + i * 10ms) == FrameQueue::Offer::kAccepted;
  EXPECT_GE(accepted, 16);  // the queue's room, and one more when the writer had taken the first already
  EXPECT_LE(accepted, 17);
  EXPECT_EQ(enc->offer(solid_frame(256, 256, 1), t0 + 1999ms), FrameQueue::Offer::kFull);
  EXPECT_EQ(enc->queue_capacity(), room);
  // Two seconds after the first grab the queue is back to two, and it holds more: refused.
  EXPECT_EQ(enc->offer(solid_frame(256, 256, 1), t0 + 2s), FrameQueue::Offer::kFull);
  EXPECT_EQ(enc->queue_capacity(), kSteadyQueueFrames);
  test::write_text(fake.dir / "release", "");
  EXPECT_TRUE(enc->finish().status.success());
}

TEST(EncoderStart, UnstartableProgramNamesPathAndCause) {
  try {
    Encoder::start("/nonexistent/ffmpeg", {"-version"}, FrameShape{2, 2, 30});
    FAIL() << "started a missing program";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to start ffmpeg (/nonexistent/ffmpeg): No such file or directory");
  }
}

TEST(EncoderFake, AllAcceptedFramesAreWrittenBeforeTheEncoderIsWaitedFor) {
  test::FakeFfmpeg fake("ok");
  auto enc = start_encoder(fake.program.string(), 64, 32, 64, 32, 30, fake.dir / "out.mkv");
  EXPECT_FALSE(enc->first_frame_at());
  int accepted = 0;
  for (int i = 0; i < 20; ++i)
    accepted += enc->push(solid_frame(64, 32, static_cast<std::uint8_t>(i)), std::chrono::steady_clock::now()) ==
                FrameQueue::Offer::kAccepted;
  EXPECT_EQ(accepted, 20);
  EXPECT_TRUE(enc->first_frame_at());
  bool audio_stopped_first = false;
  const auto result = enc->finish([&] { audio_stopped_first = true; });
  EXPECT_TRUE(audio_stopped_first);
  EXPECT_TRUE(result.status.success()) << result.status.describe();
  EXPECT_FALSE(result.write_error);
  EXPECT_TRUE(std::filesystem::exists(fake.dir / "out.mkv"));
}

TEST(EncoderFake, DyingEncoderGivesWriteErrorExitCodeAndBoundedTail) {
  test::FakeFfmpeg fake("die-after-frame");
  auto enc = start_encoder(fake.program.string(), 64, 64, 64, 64, 30, fake.dir / "out.mkv");
  const int accepted = offer_until_closed(*enc, solid_frame(64, 64, 9), 5ms, 10s);
  EXPECT_GE(accepted, 1);
  EXPECT_EQ(enc->closed_text(), "ffmpeg pipe write failed: Broken pipe");
  const auto result = enc->finish();
  EXPECT_EQ(result.status.describe(), "exit code: 1");
  EXPECT_EQ(result.write_error, "ffmpeg pipe write failed: Broken pipe");
  // 11 KB were written: only the last 8,192 bytes are kept, ending with the last line.
  EXPECT_LE(result.error_tail.size(), kErrorTailBytes);
  EXPECT_GT(result.error_tail.size(), kErrorTailBytes - 100);
  EXPECT_EQ(result.error_tail.find("first line of the error output"), std::string::npos);
  EXPECT_NE(result.error_tail.find("last line: encoder gave up\n"), std::string::npos);

  const std::string exit_text = encoder_exit_text(result.status, result.error_tail);
  EXPECT_EQ(exit_text.substr(0, exit_text.find('\n')), "ffmpeg exited with exit code: 1");
  const std::string loop_text = encoder_failure_text(enc->closed_text(), result.error_tail);
  EXPECT_EQ(loop_text.substr(0, loop_text.find('\n')), "ffmpeg pipe write failed: Broken pipe");
}

TEST(EncoderFake, DeathBySignalIsReported) {
  test::FakeFfmpeg fake("signal");
  auto enc = start_encoder(fake.program.string(), 32, 32, 32, 32, 30, fake.dir / "out.mkv");
  offer_until_closed(*enc, solid_frame(32, 32, 1), 5ms, 10s);
  const auto result = enc->finish();
  EXPECT_EQ(result.status.describe(), "signal: 9");
  const std::string text = encoder_exit_text(result.status, result.error_tail);
  EXPECT_EQ(text.substr(0, text.find('\n')), "ffmpeg exited with signal: 9");
}

TEST(EncoderFake, WaitUntilReadingAnswersWhetherTheEncoderReadsAndEndsWithIt) {
  struct Case {
    const char* mode;
    std::chrono::milliseconds limit;
    bool reading;
  } cases[] = {
      {"ok", 60'000ms, true},            // reads at once
      {"stall", 50ms, false},            // alive but reading nothing: the limit ends the wait
      {"exit-unread", 60'000ms, false},  // gone without reading: the wait ends with it, long before the limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    test::FakeFfmpeg fake(c.mode);
    auto enc = start_encoder(fake.program.string(), 8, 8, 8, 8, 30, fake.dir / "out.mkv");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(enc->wait_until_reading(c.limit), c.reading);
    if (c.limit > 1s) {
      EXPECT_LT(std::chrono::steady_clock::now() - before, c.limit / 2);
    }
    test::write_text(fake.dir / "release", "");
    // The watch on the pipe is closed: the encoder still sees the end of its input and exits.
    const auto result = enc->finish();
    EXPECT_EQ(result.status.describe(), std::string(c.mode) == "exit-unread" ? "exit code: 3" : "exit code: 0");
  }
}

TEST(EncoderFake, AbandonedEncoderIsEndedAndReaped) {
  test::FakeFfmpeg fake("ok");
  {
    auto enc = start_encoder(fake.program.string(), 8, 8, 8, 8, 30, fake.dir / "out.mkv");
    enc->offer(solid_frame(8, 8, 0), std::chrono::steady_clock::now());
  }
  // The destructor closed the input and waited: the fake saw the end of input and wrote its output file.
  EXPECT_TRUE(std::filesystem::exists(fake.dir / "out.mkv"));
}

TEST(StallWatch, AChildThatRunsIsSlowOneThatDoesNotIsStuckAndTheBoundEndsEither) {
  // Limits of 1 s (no headway and not running) and 3 s (no headway at all), on a child that spins and one
  // that sleeps, neither making headway.
  constexpr auto kIdle = 1s, kBusy = 3s;
  ChildProcess busy = ChildProcess::spawn({"sh", {"-c", "while :; do :; done"}});
  ChildProcess idle = ChildProcess::spawn({"sleep", {"60"}});
  StallWatch busy_watch(busy.pid(), kIdle, kBusy), idle_watch(idle.pid(), kIdle, kBusy);
  const auto began = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::duration> idle_stuck_at;
  while (std::chrono::steady_clock::now() - began < kBusy - 500ms) {
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(busy_watch.stuck(waited)) << "a running child taken for stuck after " << waited.count() << " ns";
    if (!idle_stuck_at && idle_watch.stuck(waited)) idle_stuck_at = waited;
    // Headway a moment ago clears a child however long it has not run.
    EXPECT_FALSE(idle_watch.stuck(kIdle / 2));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(idle_stuck_at) << "a sleeping child never taken for stuck";
  EXPECT_GE(*idle_stuck_at, kIdle);
  EXPECT_TRUE(busy_watch.stuck(kBusy)) << "the bound holds for a child that runs";
  // A child gone counts as not running.
  ::kill(idle.pid(), SIGKILL);
  idle.wait();
  StallWatch gone_watch(idle.pid(), kIdle, kBusy);
  EXPECT_FALSE(gone_watch.stuck(kIdle));
  std::this_thread::sleep_for(kIdle);
  EXPECT_TRUE(gone_watch.stuck(kIdle));
  ::kill(busy.pid(), SIGKILL);
  busy.wait();
}

TEST(MuxFake, FailureRemovesTheDestinationAndCarriesTheWholeErrorOutput) {
  test::FakeFfmpeg fake("mux-fails");
  const auto dest = fake.dir / "Recording.mkv";
  const auto args = build_mux_args(fake.dir / "v.mkv", AudioInput{fake.dir / "m.pcm", 0}, std::nullopt, dest);
  try {
    run_mux(fake.program.string(), args, dest);
    FAIL() << "the mux did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ffmpeg mux failed: mux: first problem\nmux: second problem\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dest));
  try {
    run_mux("/nonexistent/ffmpeg", args, dest);
    FAIL() << "started a missing program";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "mux failed to start: No such file or directory");
  }
}

// --- The real ffmpeg.

struct RealFfmpeg : ::testing::Test {
  test::ScratchDir dir;

  struct Encoded {
    int accepted = 0;           // paced frames the queue took
    double accepted_span_s = 0; // from the first accepted frame's stamp to the last one's
  };

  // Paced frames through the real writer, each stamped with the instant it was offered, once ffmpeg reads
  // (a loaded machine can take seconds to start it; frames offered before would all be dropped).
  Encoded encode(const std::filesystem::path& out, std::uint32_t w, std::uint32_t h, std::uint32_t ow,
                 std::uint32_t oh, std::uint32_t fps, int frames) {
    Encoded e;
    auto enc = start_encoder("ffmpeg", w, h, ow, oh, fps, out);
    const auto started = std::chrono::steady_clock::now();
    if (!enc->wait_until_reading(std::chrono::minutes(2))) {
      const auto result = enc->finish();
      ADD_FAILURE() << "ffmpeg did not read its input within "
                    << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                    << " s; it ended with " << encoder_exit_text(result.status, result.error_tail);
      return e;
    }
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
    const auto paced_start = std::chrono::steady_clock::now();
    auto deadline = paced_start;
    std::optional<std::chrono::steady_clock::time_point> first, last;
    for (int i = 0; i < frames; ++i) {
      const auto stamp = std::chrono::steady_clock::now();
      const auto r = enc->offer(moving_frame(w, h, i + 1), stamp);
      EXPECT_NE(r, FrameQueue::Offer::kClosed) << enc->closed_text();
      if (r == FrameQueue::Offer::kAccepted) {
        ++e.accepted;
        if (!first) first = stamp;
        last = stamp;
      }
      if (i + 1 < frames) {
        deadline += interval;
        std::this_thread::sleep_until(deadline);
      }
    }
    if (first) e.accepted_span_s = std::chrono::duration<double>(*last - *first).count();
    const auto result = enc->finish();
    EXPECT_TRUE(result.status.success()) << encoder_exit_text(result.status, result.error_tail);
    std::printf("[%s] ffmpeg read after %.3f s; %d of %d paced frames accepted over %.3f s\n",
                out.filename().c_str(), std::chrono::duration<double>(paced_start - started).count(), e.accepted,
                frames, e.accepted_span_s);
    return e;
  }
};

TEST_F(RealFfmpeg, PacedFramesBecomeTheRequestedVideo) {
  struct Case {
    const char* name;
    std::uint32_t ow, oh;
  } cases[] = {{"morvane-rec-1.mkv", 160, 120}, {"morvane-rec-1.mp4", 320, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / c.name;
    const Encoded e = encode(out, 320, 240, c.ow, c.oh, 10, 16);  // 1.5 s of paced frames
    ASSERT_GT(e.accepted, 0);  // a busy machine drops some: the loop never waits for the encoder
    const Json probe = test::ffprobe(out);
    ASSERT_EQ(probe["streams"].size(), 1u) << probe.dump();  // "-an": never an audio stream
    const Json& v = probe["streams"][0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], c.ow);
    EXPECT_EQ(v["height"], c.oh);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["r_frame_rate"], "10/1");
    // Stamped by their offers: the video runs from the first accepted frame to the last and one interval more,
    // each end rounded to the nearest tick, whatever a busy encoder made the queue drop in between.
    const double duration = std::stod(probe["format"]["duration"].get<std::string>());
    EXPECT_NEAR(duration, e.accepted_span_s + 0.1, 0.1 + 1e-3);
    // Re-timed to a constant rate: gaps are filled with repeated frames.
    const int frames = std::stoi(v["nb_read_frames"].get<std::string>());
    EXPECT_NEAR(frames, duration * 10, 1.5);
  }
  // "+faststart": the index precedes the media data in the MP4.
  const std::string mp4 = test::read_text(dir / "morvane-rec-1.mp4");
  ASSERT_NE(mp4.find("moov"), std::string::npos);
  EXPECT_LT(mp4.find("moov"), mp4.find("mdat"));
}

TEST_F(RealFfmpeg, MuxAddsTitledAacTracks) {
  const auto video = dir / "morvane-rec-2.mkv";
  encode(video, 128, 96, 128, 96, 10, 12);
  // Silent raw tracks as the audio recorder writes them: f32le stereo at 48 kHz, 384,000 bytes a second.
  const auto mic = dir / "morvane-rec-2-mic.pcm";
  const auto sys = dir / "morvane-rec-2-system.pcm";
  test::write_text(mic, std::string(384000, '\0'));
  test::write_text(sys, std::string(384000 + 96000, '\0'));
  for (const char* name : {"Recording.mkv", "Recording.mp4"}) {
    SCOPED_TRACE(name);
    const auto dest = dir / name;
    run_mux("ffmpeg", build_mux_args(video, AudioInput{mic, 0.2}, AudioInput{sys, -0.25}, dest), dest);
    const Json probe = test::ffprobe(dest);
    ASSERT_EQ(probe["streams"].size(), 3u) << probe.dump();
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    for (int i : {1, 2}) {
      const Json& a = probe["streams"][i];
      EXPECT_EQ(a["codec_type"], "audio");
      EXPECT_EQ(a["codec_name"], "aac");
      EXPECT_EQ(a["sample_rate"], "48000");
      EXPECT_EQ(a["channels"], 2);
    }
    if (std::string(name).ends_with(".mkv")) {  // MP4 keeps no stream titles
      EXPECT_EQ(probe["streams"][1]["tags"]["title"], "Microphone");
      EXPECT_EQ(probe["streams"][2]["tags"]["title"], "System");
    }
  }
}

TEST_F(RealFfmpeg, MuxFailureStartsWithTheErrorNotTheBanner) {
  const auto video = dir / "morvane-rec-3.mkv";
  encode(video, 64, 64, 64, 64, 10, 5);
  const auto dest = dir / "Recording.mkv";
  try {
    run_mux("ffmpeg", build_mux_args(video, AudioInput{dir / "missing.pcm", 0}, std::nullopt, dest), dest);
    FAIL() << "muxed a missing track";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    const std::string first_line = text.substr(0, text.find('\n'));
    EXPECT_EQ(first_line.find("ffmpeg mux failed: "), 0u);
    EXPECT_EQ(first_line.find("ffmpeg version"), std::string::npos) << first_line;
    EXPECT_EQ(first_line.find("Input #0"), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("missing.pcm"), std::string::npos) << first_line;
  }
  EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(RealFfmpeg, BadArgumentsGiveTheErrorTail) {
  EncodeLine line{64, 64, 64, 64, 10, {"no_such_encoder", false}, 0, 23, dir / "morvane-rec-4.mkv"};
  auto enc = Encoder::start("ffmpeg", build_encode_args(line), FrameShape{64, 64, 10});
  offer_until_closed(*enc, solid_frame(64, 64, 3), 10ms, 10s);
  const auto result = enc->finish();
  EXPECT_FALSE(result.status.success());
  const std::string text = encoder_exit_text(result.status, result.error_tail);
  EXPECT_EQ(text.substr(0, text.find('\n')), "ffmpeg exited with " + result.status.describe());
  EXPECT_NE(result.error_tail.find("no_such_encoder"), std::string::npos) << result.error_tail;
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Frames pushed all at once, long after they were grabbed, come out where their grab times put them: the
// moment ffmpeg happens to read a frame plays no part in the video's timeline.
TEST_F(RealFfmpeg, FramesArePlacedByTheirGrabTimes) {
  const auto out = dir / "morvane-rec-5.mkv";
  auto enc = start_encoder("ffmpeg", 64, 64, 64, 64, 10, out);
  const auto grabbed = std::chrono::steady_clock::now() - 10s;
  struct Grab {
    std::chrono::milliseconds at;
    std::uint8_t shade;
  } grabs[] = {{0ms, 0}, {100ms, 0}, {200ms, 0}, {700ms, 255}, {1000ms, 255}};
  for (const auto& g : grabs)
    ASSERT_EQ(enc->push(solid_frame(64, 64, g.shade), grabbed + g.at), FrameQueue::Offer::kAccepted);
  const auto result = enc->finish();
  ASSERT_TRUE(result.status.success()) << encoder_exit_text(result.status, result.error_tail);
  ASSERT_TRUE(enc->first_frame_at());
  EXPECT_EQ(*enc->first_frame_at(), grabbed);  // time 0 of the video, for the audio tracks

  // The first white frame of the 10 fps video, and the video's length: 1.0 s to the last grab, plus its
  // own interval.
  const std::string log = test::shell_output("ffmpeg -hide_banner -i '" + out.string() +
                                             "' -vf showinfo -f null - 2>&1");
  std::optional<double> white;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line) && !white;) {
    const auto pts = line.find("pts_time:");
    const auto mean = line.find("mean:[");
    if (pts == std::string::npos || mean == std::string::npos) continue;
    if (std::stoi(line.substr(mean + 6)) > 128) white = std::stod(line.substr(pts + 9));
  }
  ASSERT_TRUE(white) << log;
  EXPECT_NEAR(*white, 0.7, 0.051);
  const Json probe = test::ffprobe(out);
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.1, 0.051);
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "11");
}

}  // namespace
}  // namespace morvane
