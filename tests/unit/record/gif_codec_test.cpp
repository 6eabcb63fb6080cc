// The GIF encoder's parts: the palette learnt by the quantiser, the resizer, and the writer's file and
// failures.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "record/gif_writer.hpp"
#include "record/neuquant.hpp"
#include "unit/record/record_test_util.hpp"
#include "record/resize.hpp"

namespace morvane {
namespace {

// Builds an opaque RGBA image of equal vertical bands, one per colour in order: column x takes
// colour x * n / w, so 600 columns and 6 colours give bands of 100 pixels, while a 1-pixel-wide
// image shows only the first colour. The colour list must not be empty.
RgbaImage blocks(std::uint32_t w, std::uint32_t h, const std::vector<std::array<std::uint8_t, 3>>& colours) {
  RgbaImage img{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& c = colours[(x * colours.size()) / w];
      img.pixels.insert(img.pixels.end(), {c[0], c[1], c[2], 255});
    }
  return img;
}

// Summed absolute difference over R, G, B and A, between a palette entry and the four bytes at px;
// it ranges from 0 to 1020.
int distance(const PaletteEntry& p, const std::uint8_t* px) {
  return std::abs(p.r - px[0]) + std::abs(p.g - px[1]) + std::abs(p.b - px[2]) + std::abs(p.a - px[3]);
}

// The palette always has 256 entries, even when the image holds only six colours, or only red in
// the 1 × 1 case.
TEST(NeuQuant, LearnsFewColoursClosely) {
  const std::vector<std::array<std::uint8_t, 3>> colours = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {128, 64, 200}};
  struct Case {
    std::uint32_t w, h;
  } sizes[] = {{600, 400}, {64, 48}, {8, 8}, {1, 1}};
  for (const Case& s : sizes) {
    const RgbaImage img = blocks(s.w, s.h, colours);
    NeuQuant q(img.pixels, kDefaultSampleFactor);
    EXPECT_EQ(q.palette().size(), 256u);
    // One palette index per pixel; map fills it in pixel order, so index i belongs to the RGBA
    // bytes at i * 4.
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(s.w) * s.h);
    q.map(img.pixels, idx);
    int worst = 0;
    for (std::size_t i = 0; i < idx.size(); ++i) worst = std::max(worst, distance(q.palette()[idx[i]], &img.pixels[i * 4]));
    EXPECT_LE(worst, 12) << s.w << "x" << s.h << ": every pixel maps within a few levels of its colour";
  }
}

// Red rises across the columns, blue is its complement, and green rises down the rows, so the
// colours far outnumber the entries.
TEST(NeuQuant, MapsAGradientWithSmallErrorAndExactlyToTheNearestEntry) {
  // A frame-sized two-dimensional gradient: 256 × 250 colours for 256 entries, learnt with the recorder's
  // sample factor.
  RgbaImage img{1000, 500, {}};
  for (std::uint32_t y = 0; y < 500; ++y)
    for (std::uint32_t x = 0; x < 1000; ++x) {
      const auto r = static_cast<std::uint8_t>(x * 255 / 999);
      img.pixels.insert(img.pixels.end(), {r, static_cast<std::uint8_t>(y * 255 / 499), static_cast<std::uint8_t>(255 - r), 255});
    }
  NeuQuant q(img.pixels, kDefaultSampleFactor);
  std::vector<std::uint8_t> idx(1000 * 500);
  q.map(img.pixels, idx);
  long total = 0;
  // Each mapped entry is checked against a brute-force search over all 256 entries; distances are
  // compared rather than indices, so any entry tied for nearest passes.
  for (std::size_t i = 0; i < idx.size(); ++i) {
    const int got = distance(q.palette()[idx[i]], &img.pixels[i * 4]);
    total += got;
    int best = 1 << 30;
    for (const PaletteEntry& p : q.palette()) best = std::min(best, distance(p, &img.pixels[i * 4]));
    // ASSERT stops at the first bad pixel instead of reporting up to 500 000 failures.
    ASSERT_EQ(got, best) << "pixel " << i << " is not mapped to a nearest entry";
  }
  const double mean = static_cast<double>(total) / idx.size();
  // The printout is only for inspection; the bound below is what the test enforces.
  std::printf("gradient: mean error %.2f over R, G, B and A\n", mean);
  // The network is a one-dimensional chain of neurons folded over this two-dimensional gradient: about 33
  // here, where a median cut gets about 12; few-colour screens (the test above) are mapped closely.
  EXPECT_LT(mean, 40.0) << "mean error over four channels";
}

// Learnt with sample factor 1 from white and black bands; the three pixels mapped are opaque
// white, transparent black and opaque black.
TEST(NeuQuant, TheMemoNeverConfusesAColourWithItsEmptySlot) {
  // Transparent black is the memo's initial key; opaque white must not look like it.
  RgbaImage img = blocks(64, 64, {{255, 255, 255}, {0, 0, 0}});
  NeuQuant q(img.pixels, 1);
  const std::uint8_t pixels[] = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255};
  std::uint8_t idx[3] = {};
  q.map(pixels, idx);
  // map must agree with nearest for each pixel; a memo that took white's empty slot for a hit
  // would return the wrong index here.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(idx[i], q.nearest(pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3]));
  EXPECT_GE(q.palette()[idx[0]].r, 240);
}

// Each destination pixel gets one tap whose 14-bit fixed-point weights sum to exactly 1 << 14 and
// stay inside the source row. Its width grows with the shrink ratio: 1000 to 100 needs at least 19
// taps, while 100 to 100 needs only one.
TEST(FrameResizer, TapsWidenWithTheRatioAndSumToOne) {
  struct Case {
    std::uint32_t src, dst;
    std::size_t min_taps;
  } cases[] = {{1000, 500, 3}, {1000, 100, 19}, {1920, 1000, 3}, {100, 100, 1}, {7, 3, 2}};
  for (const Case& c : cases) {
    const auto taps = FrameResizer::axis_taps(c.src, c.dst);
    ASSERT_EQ(taps.size(), c.dst);
    for (const auto& t : taps) {
      int sum = 0;
      for (int w : t.weights) sum += w;
      EXPECT_EQ(sum, 1 << 14);
      EXPECT_LE(t.first + t.weights.size(), c.src);
    }
    EXPECT_GE(taps[c.dst / 2].weights.size(), c.min_taps) << c.src << " -> " << c.dst;
  }
}

TEST(FrameResizer, AveragesFineDetailInsteadOfSkippingIt) {
  // One-pixel black and white columns scaled to 10 %: every output pixel is mid-grey, where a two-tap
  // bilinear sample would land on whole columns and give black or white.
  RgbaImage stripes{200, 20, {}};
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) {
      const std::uint8_t v = x % 2 ? 255 : 0;
      stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
    }
  // The four arguments are the source width and height, then the output width and height, as the
  // size checks below show.
  FrameResizer r(200, 20, 20, 2);
  RgbaImage out;
  r.resize(stripes, out);
  ASSERT_EQ(out.width, 20u);
  ASSERT_EQ(out.height, 2u);
  // Steps one pixel (4 bytes) at a time; only red is checked because the stripes have equal R, G
  // and B.
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    EXPECT_NEAR(out.pixels[i], 128, 8) << "pixel " << i / 4;
    EXPECT_EQ(out.pixels[i + 3], 255);
  }
  // A solid image stays exactly solid.
  RgbaImage solid = blocks(99, 51, {{37, 200, 90}});
  // Weights summing to one keep a uniform input exact at an uneven ratio such as 99 × 51 to 40 ×
  // 20.
  FrameResizer r2(99, 51, 40, 20);
  r2.resize(solid, out);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    ASSERT_EQ(out.pixels[i], 37);
    ASSERT_EQ(out.pixels[i + 1], 200);
    ASSERT_EQ(out.pixels[i + 2], 90);
  }
}

TEST(FrameResizer, MatchesTheTwoPassFilterComputedExactly) {
  // Random pixels against the same taps summed in double precision: the fast passes (paired taps, rows
  // in 16-byte steps with a plain tail, zero padding past the row) may differ by rounding only.
  struct Case {
    std::uint32_t sw, sh, dw, dh;
  } cases[] = {{1920, 1080, 1000, 562}, {641, 37, 320, 18}, {7, 3, 3, 1}, {3, 3, 1, 1},
               {1001, 17, 999, 17}, {4000, 30, 400, 3}, {8, 8, 8, 7}};
  // A fixed-seed linear congruential generator, so every run sees the same "random" pixels.
  std::uint32_t seed = 12345;
  for (const Case& c : cases) {
    RgbaImage src{c.sw, c.sh, std::vector<std::uint8_t>(static_cast<std::size_t>(c.sw) * c.sh * 4)};
    for (auto& b : src.pixels) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    RgbaImage out;
    FrameResizer(c.sw, c.sh, c.dw, c.dh).resize(src, out);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(c.dw) * c.dh * 4);
    const auto xt = FrameResizer::axis_taps(c.sw, c.dw);
    const auto yt = FrameResizer::axis_taps(c.sh, c.dh);
    int worst = 0;
    for (std::uint32_t y = 0; y < c.dh; ++y)
      for (std::uint32_t x = 0; x < c.dw; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          double sum = 0;
          for (std::size_t j = 0; j < yt[y].weights.size(); ++j)
            for (std::size_t i = 0; i < xt[x].weights.size(); ++i)
              sum += static_cast<double>(yt[y].weights[j]) * xt[x].weights[i] *
                     src.pixels[((yt[y].first + j) * c.sw + xt[x].first + i) * 4 + ch];
          // Two 14-bit weights multiply to a scale of 1 << 28, so the exact sum is divided by that
          // and rounded to the nearest level.
          const int expected = static_cast<int>(std::lround(sum / (1 << 28)));
          worst = std::max(worst, std::abs(out.pixels[(static_cast<std::size_t>(y) * c.dw + x) * 4 + ch] - expected));
        }
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

// Creates or truncates the file with owner-only permissions and close-on-exec; the UniqueFd takes
// ownership of the descriptor.
UniqueFd open_for_writing(const std::filesystem::path& p) {
  return UniqueFd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

// Entry i is (i, 0, 255 - i), so the decoded colour map can be checked entry by entry; the second
// argument of add_frame is the delay in hundredths of a second, as the 500 read back shows.
TEST(GifWriter, WritesAnAnimationThatGiflibReadsBack) {
  test::ScratchDir dir;
  const auto path = dir / "a.gif";
  std::array<PaletteEntry, kPaletteSize> palette{};
  for (int i = 0; i < kPaletteSize; ++i) palette[i] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 255};
  {
    GifWriter w(open_for_writing(path), 300, 7, palette);
    std::vector<std::uint8_t> frame(300 * 7);
    // i * 31 wraps modulo 256 in the cast, giving each pixel a different index pattern.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31);
    w.add_frame(frame, 3);
    std::fill(frame.begin(), frame.end(), 200);
    w.add_frame(frame, 500);
    w.finish();
    // Once finish has run, the writer refuses further frames by throwing.
    EXPECT_THROW(w.add_frame(frame, 3), std::runtime_error);
  }
  EXPECT_EQ(test::read_text(path).substr(0, 6), "GIF89a");
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_TRUE(gif);
  // DGifSlurp decodes every image into SavedImages, so both frames can be inspected afterwards.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->ImageCount, 2);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);
  EXPECT_EQ(gif->SColorMap->Colors[10].Red, 10);
  EXPECT_EQ(gif->SColorMap->Colors[10].Blue, 245);
  // The first frame's pixel 5 holds 5 * 31 = 155; pixel 2099 is the last of 300 × 7 = 2100.
  EXPECT_EQ(gif->SavedImages[0].RasterBits[5], static_cast<std::uint8_t>(5 * 31));
  EXPECT_EQ(gif->SavedImages[1].RasterBits[2099], 200);
  // No local colour table: every frame uses the global palette.
  EXPECT_EQ(gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
  EXPECT_FALSE(gif->SavedImages[0].ImageDesc.Interlace);
  GraphicsControlBlock gcb{};
  // Index 1 reads the graphics control block of the second frame, the one written with a 500
  // delay.
  DGifSavedExtensionToGCB(gif, 1, &gcb);
  EXPECT_EQ(gcb.DelayTime, 500);
  EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
  EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
  DGifCloseFile(gif, &error);
}

// Every frame written whole, with giflib alone: what the recorder's files held before they stored only
// what changed.
void write_whole_frames(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                        const std::array<PaletteEntry, kPaletteSize>& palette,
                        const std::vector<std::vector<std::uint8_t>>& frames, std::uint16_t delay_cs) {
  // Builds a reference file: an ASSERT failure here returns from this helper only, and the test
  // goes on to report its own mismatches. Setting the version to 89a is required for the graphics
  // control extensions written per frame.
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif);
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(kPaletteSize, nullptr);
  for (int i = 0; i < kPaletteSize; ++i) map->Colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  ASSERT_EQ(EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map), GIF_OK);
  GifFreeMapObject(map);
  // Each frame is taken by value so that data() yields the non-const pointer EGifPutLine takes.
  for (std::vector<std::uint8_t> frame : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4] = {};
    // Encodes the delay, disposal and transparency into the extension bytes and returns how many
    // of them are used.
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension), GIF_OK);
    // Every reference frame covers the whole canvas at (0, 0), uninterlaced and without a local
    // colour map.
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr), GIF_OK);
    // One call passes all w × h indices, covering every row of the frame.
    ASSERT_EQ(EGifPutLine(gif, frame.data(), static_cast<int>(frame.size())), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

// The frames a real decoder (ffmpeg's) shows, as RGBA bytes, one after the other.
std::string shown_frames(const std::filesystem::path& gif) {
  // passthrough keeps one output frame per GIF image, without duplicating or dropping frames to
  // reach a constant rate, so the output is exactly frames × w × h × 4 bytes.
  return test::shell_output("ffmpeg -v error -i '" + gif.string() +
                            "' -fps_mode passthrough -f rawvideo -pix_fmt rgba - 2>/dev/null");
}

// Each step changes the running frame and expects the writer to store the bounding box of the
// changes. For example, pixels (7, 5) and (16, 9) give x 7, y 5, width 10 and height 5, and an
// unchanged frame still stores a 1 × 1 rectangle at the origin.
TEST(GifWriter, StoresOnlyWhatChangedAndEveryFrameShowsAsWrittenWhole) {
  constexpr std::uint32_t kW = 37, kH = 23;
  std::array<PaletteEntry, kPaletteSize> palette{};
  for (int i = 0; i < kPaletteSize; ++i)
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7), 255};
  std::uint32_t seed = 99;
  auto noise = [&] {
    std::vector<std::uint8_t> f(kW * kH);
    for (auto& b : f) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    return f;
  };
  // Row-major reference into a frame, so a change can be written as at(f, x, y).
  auto at = [](std::vector<std::uint8_t>& f, std::uint32_t x, std::uint32_t y) -> std::uint8_t& { return f[y * kW + x]; };
  struct Step {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    GifRect stored;
  } steps[] = {
      {"the first frame, whole", [](auto&) {}, {0, 0, kW, kH}},
      {"the same again: one pixel", [](auto&) {}, {0, 0, 1, 1}},
      {"the top-left pixel", [&](auto& f) { ++at(f, 0, 0); }, {0, 0, 1, 1}},
      {"the bottom-right pixel", [&](auto& f) { ++at(f, kW - 1, kH - 1); }, {kW - 1, kH - 1, 1, 1}},
      {"two pixels about a word apart", [&](auto& f) { ++at(f, 7, 5), ++at(f, 16, 9); }, {7, 5, 10, 5}},
      {"a pixel on each side of a word", [&](auto& f) { ++at(f, 8, 3), ++at(f, 31, 3); }, {8, 3, 24, 1}},
      {"far corners", [&](auto& f) { ++at(f, 0, kH - 1), ++at(f, kW - 1, 0); }, {0, 0, kW, kH}},
      {"a column", [&](auto& f) { for (std::uint32_t y = 2; y < 20; ++y) ++at(f, 20, y); }, {20, 2, 1, 18}},
      {"a block", [&](auto& f) { for (std::uint32_t y = 10; y < 13; ++y) for (std::uint32_t x = 3; x < 30; ++x) at(f, x, y) ^= 0x55; }, {3, 10, 27, 3}},
      {"every pixel", [&](auto& f) { f = noise(); }, {0, 0, kW, kH}},
  };
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> frame = noise();
  for (const Step& s : steps) {
    s.change(frame);
    frames.push_back(frame);
  }
  frames.push_back(frames[0]);  // back to the first: the whole changed area again

  test::ScratchDir dir;
  {
    GifWriter w(open_for_writing(dir / "rects.gif"), kW, kH, palette);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      w.add_frame(frames[i], 4);
      // Only the steps' frames have an expected rectangle; the frame appended after them is
      // written but not checked.
      if (i < std::size(steps)) {
        const GifRect r = w.last_rect();
        EXPECT_EQ(r, steps[i].stored) << steps[i].what << ": stored " << r.x << "," << r.y << " " << r.width << "x"
                                      << r.height;
      }
    }
    w.finish();
  }
  write_whole_frames(dir / "whole.gif", kW, kH, palette, frames, 4);

  int error = 0;
  GifFileType* gif = DGifOpenFileName((dir / "rects.gif").c_str(), &error);
  ASSERT_TRUE(gif);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, static_cast<int>(frames.size()));
  // Every stored image must keep "do not dispose" and no transparent colour, so that a partial
  // rectangle lays over what the previous frames left.
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR) << "frame " << i;
    EXPECT_EQ(gcb.DelayTime, 4) << "frame " << i;
  }
  DGifCloseFile(gif, &error);

  const std::string whole = shown_frames(dir / "whole.gif");
  const std::string rects = shown_frames(dir / "rects.gif");
  // 37 × 23 pixels × 4 bytes = 3404 bytes per shown frame.
  const std::size_t frame_bytes = kW * kH * 4;
  ASSERT_EQ(whole.size(), frames.size() * frame_bytes) << "the decoder shows every frame of the whole-frame file";
  ASSERT_EQ(rects.size(), whole.size()) << "as many frames shown";
  // The decoder's composite of the partial rectangles must match, frame by frame and byte for
  // byte, the file written whole.
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(rects.compare(i * frame_bytes, frame_bytes, whole, i * frame_bytes, frame_bytes), 0)
        << "frame " << i << " shows differently";
  // Storing only the changed areas must make the file smaller than the whole-frame reference.
  EXPECT_LT(std::filesystem::file_size(dir / "rects.gif"), std::filesystem::file_size(dir / "whole.gif"));
}

TEST(GifWriter, AFullDiskFailsTheFinishOrAFrameWithTheCause) {
  test::ScratchDir dir;
  const auto path = dir / "full.gif";
  // A file-size limit fails writes as a full disk would; in a child, as it binds the whole process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, SIGXFSZ is ignored so that exceeding the 20 000-byte limit fails the write with
  // an error instead of killing the process. The 200 × 200 frame of random noise does not compress
  // below that limit.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::array<PaletteEntry, kPaletteSize> palette{};
    std::vector<std::uint8_t> noise(200 * 200);
    std::srand(7);
    for (auto& b : noise) b = static_cast<std::uint8_t>(std::rand());
    try {
      GifWriter w(open_for_writing(path), 200, 200, palette);
      w.add_frame(noise, 3);
      // Reaching _exit(1) means every write reported success; _exit skips the parent's
      // test-framework shutdown in the forked copy.
      w.finish();
      ::_exit(1);
    } catch (const std::runtime_error& e) {
      ::_exit(std::string(e.what()) == "write failed: File too large (os error 27)" ? 0 : 2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED rules out a child killed by a signal, such as SIGXFSZ or a crash, before its exit
  // code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: another error text";
}

}  // namespace
}  // namespace morvane
