#include <gtest/gtest.h>

#include "../app/app_fixture.hpp"
#include "record/ffmpeg.hpp"
#include "record_test_util.hpp"

namespace morvane {
namespace {

using Args = std::vector<std::string>;

// Rows by codec kind and by whether a bitrate is set: a bitrate gives a target, capped by -maxrate
// with -rc vbr on hardware; a bitrate of 0 gives constant quality from the crf, as -cq with -b:v 0
// on hardware or -crf in software. The last case shows that a set bitrate leaves the crf of 51 out
// entirely.
TEST(RateControl, FourRows) {
  const CodecChoice hw{"h264_nvenc", true};
  const CodecChoice sw{"libx264", false};
  struct Case {
    CodecChoice codec;
    std::uint32_t kbps;
    std::uint32_t crf;
    Args expected;
  } cases[] = {
      {hw, 8000, 23, {"-rc", "vbr", "-b:v", "8000k", "-maxrate", "8000k"}},
      {sw, 8000, 23, {"-b:v", "8000k"}},
      {hw, 0, 19, {"-rc", "vbr", "-cq", "19", "-b:v", "0"}},
      {sw, 0, 0, {"-crf", "0"}},
      {{"libx265", false}, 100000, 51, {"-b:v", "100000k"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rate_control_args(c.codec, c.kbps, c.crf), c.expected) << c.codec.encoder;
}

// Only "auto" and "X264" consult the probe, because the name match is case-sensitive; the three
// probes are auto_hw, auto_sw and the "X264" call.
TEST(CodecChoice, SoftwareNamesNeverProbe) {
  int probes = 0;
  auto hw_yes = [&] { ++probes; return true; };
  auto hw_no = [&] { ++probes; return false; };
  EXPECT_EQ(choose_codec("x264", hw_yes).encoder, "libx264");
  EXPECT_EQ(choose_codec("x265", hw_yes).encoder, "libx265");
  EXPECT_EQ(probes, 0);
  const auto auto_hw = choose_codec("auto", hw_yes);
  EXPECT_EQ(auto_hw.encoder, "h264_nvenc");
  EXPECT_TRUE(auto_hw.hardware);
  const auto auto_sw = choose_codec("auto", hw_no);
  EXPECT_EQ(auto_sw.encoder, "libx264");
  EXPECT_FALSE(auto_sw.hardware);
  EXPECT_EQ(choose_codec("X264", hw_yes).encoder, "h264_nvenc");  // capital letters mean "auto"
  EXPECT_EQ(probes, 3);
}

// The 1001×601 capture scaled to 500×300 puts a bilinear scale before the fps filter, the software
// preset is veryfast, and the output path comes last in each case.
TEST(EncodeLine, ExactOrder) {
  EncodeLine line;
  line.width = 1001;
  line.height = 601;
  line.out_width = 500;
  line.out_height = 300;
  line.fps = 30;
  line.codec = {"libx264", false};
  line.crf = 23;
  line.output = "/tmp/morvane-0/morvane-rec-42.mkv";
  EXPECT_EQ(build_encode_args(line),
            (Args{"-y", "-f", "matroska", "-i", "pipe:0", "-an", "-vf",
                  "scale=500:300:flags=bilinear,fps=30", "-r", "30", "-fps_mode", "cfr", "-c:v", "libx264", "-crf", "23",
                  "-preset", "veryfast", "-pix_fmt", "yuv420p", "/tmp/morvane-0/morvane-rec-42.mkv"}));

  // A hardware codec with a bitrate takes the -rc vbr row and preset p5, and an .mp4 output gains
  // -movflags +faststart just before the path.
  line.codec = {"h264_nvenc", true};
  line.bitrate_kbps = 8000;
  line.fps = 60;
  line.output = "/tmp/morvane-0/morvane-rec-42.mp4";
  EXPECT_EQ(build_encode_args(line),
            (Args{"-y", "-f", "matroska", "-i", "pipe:0", "-an", "-vf",
                  "scale=500:300:flags=bilinear,fps=60", "-r", "60", "-fps_mode", "cfr", "-c:v", "h264_nvenc", "-rc",
                  "vbr", "-b:v", "8000k", "-maxrate", "8000k", "-preset", "p5", "-pix_fmt", "yuv420p",
                  "-movflags", "+faststart", "/tmp/morvane-0/morvane-rec-42.mp4"}));

  line.codec = {"libx265", false};
  // Counting back from the mp4 path gives +faststart, -movflags, yuv420p and -pix_fmt, then the
  // preset sixth from the end, which is veryfast for libx265 as for libx264.
  EXPECT_EQ(build_encode_args(line)[build_encode_args(line).size() - 6], "veryfast");

  // The region at its own size: no scaler, the frame-rate filter alone.
  line.width = 1000;
  line.height = 600;
  line.out_width = 1000;
  line.out_height = 600;
  // Index 7 follows -y, -f, matroska, -i, pipe:0, -an and -vf, so the filter is the fps step alone
  // when no scaling is needed.
  EXPECT_EQ(build_encode_args(line)[7], "fps=60");
}

TEST(MuxLine, InputsMapsTitlesAndOffsets) {
  const std::filesystem::path video = "/t/morvane-rec-7.mkv";
  const AudioInput mic{"/t/morvane-rec-7-mic.pcm", 0.0004};
  const AudioInput sys{"/t/morvane-rec-7-system.pcm", -0.25};
  // Video is input 0 and the audio files are inputs 1 and 2, microphone first; -n stops ffmpeg
  // from overwriting an existing destination.
  const Args head = {"-hide_banner", "-loglevel", "error", "-n", "-i", "/t/morvane-rec-7.mkv"};
  const Args tail = {"-c:v", "copy", "-c:a:0", "aac", "-b:a:0", "192k"};
  // The second raw track gets its own AAC encoder settings, while compressed tracks get -c:a:N
  // copy instead.
  const Args second_raw = {"-c:a:1", "aac", "-b:a:1", "192k"};
  auto join = [](std::initializer_list<Args> parts) {
    Args out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Raw offsets: 0.0004 s is within a millisecond and gets no flag, −0.25 skips into the track
  // with -ss 0.250, and +1.5 delays it with -itsoffset 1.500. Compressed ones subtract 1024 /
  // 48000 ≈ 0.0213 s, so 0.5 becomes 0.479 and −0.25 becomes −0.271, both by -itsoffset.
  struct Case {
    const char* name;
    std::optional<AudioInput> mic, sys;
    std::filesystem::path dest;
    Args expected;
  } cases[] = {
      {"microphone only, within a millisecond", mic, std::nullopt, "/c/Recording.mkv",
       join({head,
             {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "/t/morvane-rec-7-mic.pcm", "-map", "0:v", "-map",
              "1:a", "-metadata:s:a:0", "title=Microphone"},
             tail, {"/c/Recording.mkv"}})},
      {"system only is input 1, stream 0", std::nullopt, sys, "/c/Recording.mkv",
       join({head,
             {"-ss", "0.250", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "/t/morvane-rec-7-system.pcm",
              "-map", "0:v", "-map", "1:a", "-metadata:s:a:0", "title=System"},
             tail, {"/c/Recording.mkv"}})},
      {"both, microphone first, mp4", AudioInput{mic.path, 1.5}, sys, "/c/Recording.mp4",
       join({head,
             {"-itsoffset", "1.500", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "/t/morvane-rec-7-mic.pcm",
              "-ss", "0.250", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "/t/morvane-rec-7-system.pcm",
              "-map", "0:v", "-map", "1:a", "-metadata:s:a:0", "title=Microphone", "-map", "2:a",
              "-metadata:s:a:1", "title=System"},
             tail, second_raw, {"-movflags", "+faststart", "/c/Recording.mp4"}})},
      // Compressed tracks are copied, shifted by their offset less the encoder's 1,024 frames of priming
      // (21.3 ms), early ones too.
      {"both compressed, copied", AudioInput{"/t/morvane-rec-7-mic.aac", 0.5},
       AudioInput{"/t/morvane-rec-7-system.aac", -0.25}, "/c/Recording.mp4",
       join({head,
             {"-itsoffset", "0.479", "-f", "aac", "-i", "/t/morvane-rec-7-mic.aac", "-itsoffset", "-0.271", "-f",
              "aac", "-i", "/t/morvane-rec-7-system.aac", "-map", "0:v", "-map", "1:a", "-metadata:s:a:0",
              "title=Microphone", "-map", "2:a", "-metadata:s:a:1", "title=System", "-c:v", "copy", "-c:a:0",
              "copy", "-c:a:1", "copy", "-movflags", "+faststart", "/c/Recording.mp4"}})},
  };
  for (const auto& c : cases) EXPECT_EQ(build_mux_args(video, c.mic, c.sys, c.dest), c.expected) << c.name;
}

TEST(MuxLine, AnMp4GetsItsIndexInFrontOnlyWhenAsked) {
  // build_remux_args adds +faststart to an mp4 by default, and passing false drops it; a Matroska
  // destination does not get it even when true is passed.
  const auto has_faststart = [](const Args& args) { return std::find(args.begin(), args.end(), "+faststart") != args.end(); };
  const AudioInput mic{"/t/m.aac", 0};
  EXPECT_TRUE(has_faststart(build_remux_args("/t/v.mkv", "/c/R.mp4")));
  EXPECT_FALSE(has_faststart(build_remux_args("/t/v.mkv", "/c/R.mp4", false)));
  EXPECT_FALSE(has_faststart(build_mux_args("/t/v.mkv", mic, std::nullopt, "/c/R.mp4", false)));
  EXPECT_FALSE(has_faststart(build_mux_args("/t/v.mkv", mic, std::nullopt, "/c/R.mkv", true)));  // Matroska: no such flag
}

TEST(MuxLine, OffsetThresholdsAndRounding) {
  struct Case {
    double offset;
    Args expected_prefix;
  } cases[] = {
      {0.001, {}}, {-0.001, {}}, {0.0, {}}, {0.0011, {"-itsoffset", "0.001"}}, {-1.23456, {"-ss", "1.235"}},
      {2.0, {"-itsoffset", "2.000"}},
  };
  // Offsets of magnitude up to 0.001 s add nothing; larger ones are printed to three decimals, so
  // 0.0011 becomes 0.001 and −1.23456 becomes -ss 1.235.
  for (const auto& c : cases) {
    Args args;
    push_audio_input("48000", "2", args, "/a.pcm", c.offset);
    Args expected = c.expected_prefix;
    expected.insert(expected.end(), {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "/a.pcm"});
    EXPECT_EQ(args, expected) << c.offset;
  }
}

// Relative names are resolved against the working directory with ".." steps dropped, so a name
// starting with a dash cannot be read as an option and "http:x.mkv" cannot be read as a protocol
// URL; absolute paths pass unchanged.
TEST(FfmpegPaths, RelativeAndDashNamesBecomeAbsolute) {
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(ffmpeg_path_arg("-i.mkv"), (cwd / "-i.mkv").string());
  EXPECT_EQ(ffmpeg_path_arg("Morvane/../Morvane/Recording.mp4"), (cwd / "Morvane/Recording.mp4").string());
  EXPECT_EQ(ffmpeg_path_arg("/abs/x.mkv"), "/abs/x.mkv");
  EncodeLine line{2, 2, 2, 2, 1, {"libx264", false}, 0, 23, "-rec.mkv"};
  EXPECT_EQ(build_encode_args(line).back(), (cwd / "-rec.mkv").string());
  const auto mux = build_mux_args("http:x.mkv", AudioInput{"-a.pcm", 0}, std::nullopt, "d.mkv");
  for (const char* name : {"http:x.mkv", "-a.pcm", "d.mkv"})
    EXPECT_NE(std::find(mux.begin(), mux.end(), (cwd / name).string()), mux.end()) << name;
}

// set_path_setting writes the "ffmpegPath" setting through the app fixture's store; make_file
// creates the parent folders and a small shell-script file at the path.
struct LocateFixture : ::testing::Test {
  test::AppFixture fx;
  test::ScratchDir dir;
  void set_path_setting(const std::string& value) { fx.app.settings_store()->set("ffmpegPath", value); }
  std::filesystem::path make_file(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    test::write_text(p, "#!/bin/sh\n");
    return p;
  }
};

// Lookup order is the trimmed setting, then ffmpeg/ffmpeg under the resource folder, then the bare
// name for a PATH search. A blank, missing or folder setting falls through to the next step, as
// does a bundled path that is a folder.
TEST_F(LocateFixture, SettingThenResourceFolderThenPath) {
  EXPECT_EQ(locate_ffmpeg(fx.app), "ffmpeg");  // nothing set, no resource folder

  const auto bundled = make_file(dir / "res/ffmpeg/ffmpeg");
  fx.fake.desktop.resources = dir / "res";
  EXPECT_EQ(locate_ffmpeg(fx.app), bundled.string());

  const auto own = make_file(dir / "my ffmpeg");
  // U+3000 is an ideographic space, so trimming must cover Unicode white space, not only ASCII.
  set_path_setting(" \t" + own.string() + "\u3000\n");  // Unicode white space on both ends
  EXPECT_EQ(locate_ffmpeg(fx.app), own.string());

  set_path_setting("   ");
  EXPECT_EQ(locate_ffmpeg(fx.app), bundled.string());
  set_path_setting((dir / "missing").string());
  EXPECT_EQ(locate_ffmpeg(fx.app), bundled.string());
  set_path_setting((dir / "res").string());  // a folder
  EXPECT_EQ(locate_ffmpeg(fx.app), bundled.string());

  std::filesystem::remove(bundled);
  EXPECT_EQ(locate_ffmpeg(fx.app), "ffmpeg");
  std::filesystem::create_directories(bundled);  // a folder named ffmpeg is no program
  EXPECT_EQ(locate_ffmpeg(fx.app), "ffmpeg");
}

TEST(LocateFfmpeg, RelativeSettingIsMadeAbsolute) {
  test::ScratchDir dir;
  test::write_text(dir / "ffmpeg", "");
  const auto cwd = std::filesystem::current_path();
  // The working directory is switched so the relative name "ffmpeg" resolves inside the scratch
  // folder, and it is restored before any expectation can fail.
  std::filesystem::current_path(dir.path);
  const std::string found = locate_ffmpeg_from("ffmpeg", std::nullopt);
  std::filesystem::current_path(cwd);
  // The bare name would be looked up on PATH; the file the setting names is what must run.
  EXPECT_EQ(found, (dir / "ffmpeg").string());
}

// There are two kinds of message. When nothing usable exists, it lists each place tried, including
// the PATH value passed in. When a file exists but did not run, it names that file, adding "(the
// FFmpeg path in Settings)" only when the setting supplied it.
TEST(EncoderNotFound, NamesWhereItLookedAndHowToInstallIt) {
  test::ScratchDir dir;
  const auto own = dir / "my ffmpeg";
  test::write_text(own, "");
  const auto res = dir / "res";
  std::filesystem::create_directories(res / "ffmpeg");
  test::write_text(res / "ffmpeg" / "ffmpeg", "");
  const std::string install = "(on Debian: `sudo apt install ffmpeg`)";
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    std::optional<std::filesystem::path> resources;
    std::string want;
  };
  const Case cases[] = {
      {"nothing set, no resource folder", std::nullopt, std::nullopt,
       "FFmpeg not found. Looked at the FFmpeg path in Settings (none set), and \"ffmpeg\" on the search path "
       "(/usr/bin:/bin). Install it " + install + " or set its path in Settings"},
      {"a setting that names no file, a resource folder without ffmpeg", " /gone/ffmpeg ", dir.path,
       "FFmpeg not found. Looked at the FFmpeg path in Settings (\"/gone/ffmpeg\" is not a file), " +
           (dir / "ffmpeg" / "ffmpeg").string() + ", and \"ffmpeg\" on the search path (/usr/bin:/bin). Install it " +
           install + " or set its path in Settings"},
      {"the setting's file", own.string(), res,
       "FFmpeg did not run: " + own.string() + " (the FFmpeg path in Settings) failed to start or to answer -version. "
       "Choose a working ffmpeg in Settings, or clear the path and install it " + install},
      {"the resource folder's file", "", res,
       "FFmpeg did not run: " + (res / "ffmpeg" / "ffmpeg").string() + " failed to start or to answer -version. "
       "Choose a working ffmpeg in Settings, or clear the path and install it " + install},
  };
  // The setting is trimmed before it appears in the message, so " /gone/ffmpeg " is quoted without
  // its spaces; an empty PATH string gives "(PATH is empty)".
  for (const Case& c : cases) EXPECT_EQ(encoder_not_found_text(c.setting, c.resources, "/usr/bin:/bin"), c.want) << c.name;
  EXPECT_NE(encoder_not_found_text(std::nullopt, std::nullopt, "").find("(PATH is empty)"), std::string::npos);
}

TEST(FfmpegWorks, VersionCheck) {
  EXPECT_TRUE(ffmpeg_works("ffmpeg"));  // the real program, found on PATH
  test::FakeFfmpeg failing("version-fails");
  EXPECT_FALSE(ffmpeg_works(failing.program.string()));
  test::FakeFfmpeg fine("ok");
  EXPECT_TRUE(ffmpeg_works(fine.program.string()));
  EXPECT_EQ(fine.runs(), (std::vector<Args>{{"-version"}}));
  EXPECT_FALSE(ffmpeg_works("/nonexistent/ffmpeg"));
  EXPECT_FALSE(ffmpeg_works("morvane-no-such-program"));
}

TEST(HardwareProbe, RunsTheProbeLineAndAnswersItsExitCode) {
  test::FakeFfmpeg ok("probe-ok");
  EXPECT_TRUE(run_hardware_probe(ok.program.string()));
  // The probe encodes a tenth of a second of a 256×144 null source with h264_nvenc to the null
  // muxer; the probe-ok fake answers true, while the ok fake and a missing program answer false.
  EXPECT_EQ(ok.runs(), (std::vector<Args>{{"-hide_banner", "-f", "lavfi", "-i", "nullsrc=s=256x144:d=0.1", "-c:v",
                                           "h264_nvenc", "-f", "null", "-"}}));
  test::FakeFfmpeg no("ok");
  EXPECT_FALSE(run_hardware_probe(no.program.string()));
  EXPECT_FALSE(run_hardware_probe("/nonexistent/ffmpeg"));
}

// The cache keeps one path and its answer: asking for another path probes and replaces the pair,
// so returning to /a/ffmpeg probes again, and paths are compared byte for byte, trailing slash
// included.
TEST(HardwareProbe, CacheHoldsOnePathAndTheLaterAnswer) {
  std::vector<std::string> probed;
  HardwareProbeCache cache([&](const std::string& path) {
    probed.push_back(path);
    return path == "/a/ffmpeg";
  });
  EXPECT_TRUE(cache.available("/a/ffmpeg"));
  EXPECT_TRUE(cache.available("/a/ffmpeg"));
  EXPECT_FALSE(cache.available("/b/ffmpeg"));  // another path replaces the pair
  EXPECT_FALSE(cache.available("/b/ffmpeg"));
  EXPECT_TRUE(cache.available("/a/ffmpeg"));
  EXPECT_FALSE(cache.available("/a/ffmpeg/"));  // byte-equal paths only: probed afresh
  EXPECT_EQ(probed, (std::vector<std::string>{"/a/ffmpeg", "/b/ffmpeg", "/a/ffmpeg", "/a/ffmpeg/"}));
}

TEST(HardwareProbe, ProcessCacheProbesTheFakeOnce) {
  test::FakeFfmpeg ok("probe-ok");
  const std::string path = ok.program.string();
  // After encoder_probe_thread, both nvenc_available calls answer true, and the fake records a
  // single run in all.
  encoder_probe_thread(path);
  EXPECT_TRUE(nvenc_available(path));
  EXPECT_TRUE(nvenc_available(path));
  EXPECT_EQ(ok.runs().size(), 1u);
}

}  // namespace
}  // namespace morvane
