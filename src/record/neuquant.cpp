/*
 * Trains a NeuQuant network on RGBA pixels and answers nearest-colour queries against its palette.
 * The constructor runs Net::learn over a prime-stepped walk of the pixels and rounds each neuron
 * from its × 16 fixed point to bytes. It then sorts the entries by green for nearest and fills the
 * memo that map consults. Net keeps 256 four-channel neurons with a frequency and bias each, and
 * contest updates these on every sample so that neurons that rarely win are favoured.
 */
#include "record/neuquant.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace morvane {
namespace {

constexpr int kChannels = 4;
constexpr int kCycles = 100;  // learning passes over the sample, each with a smaller step
// Sample steps: primes, so that the walk through the image meets every row and column.
constexpr int kPrime1 = 499, kPrime2 = 491, kPrime3 = 487, kPrime4 = 503;
// Images shorter than this many bytes are learnt from every pixel and walked repeatedly, up to
// kMinSamples samples.
constexpr int kMinPictureBytes = kChannels * kPrime4;
constexpr std::size_t kMinSamples = 10 * kCycles;

constexpr int kNetBiasShift = 4;  // colour values are held × 16
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
// kBeta is 64 (1/1024 of kIntBias) and kBetaGamma is 65536. Each contest adds these to the
// plain-distance winner's frequency and subtracts them from its bias.
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);

constexpr int kInitRad = kPaletteSize >> 3;
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
// The neighbourhood starts at 32 neurons, held × 64 as a radius of 2048, so that the 1/30 shrink
// steps keep their fractions.
constexpr int kInitRadius = kInitRad * kRadiusBias;
constexpr int kRadiusDec = 30;

constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
// radpower holds alpha (× 1024) times a × 256 falloff, so neighbour updates divide by 2^18.
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);

constexpr std::size_t kMemoBits = 16;

struct Net {
  int n[kPaletteSize][kChannels];
  int bias[kPaletteSize];
  int freq[kPaletteSize];
  int radpower[kInitRad];

  Net() {
    for (int i = 0; i < kPaletteSize; ++i) {
      // (i << 12) / 256 is i × 16, so entry i starts as (i, i, i, i) in × 16 fixed point: a grey
      // ramp, alpha included.
      for (int c = 0; c < kChannels; ++c) n[i][c] = (i << (kNetBiasShift + 8)) / kPaletteSize;
      // Every frequency starts at 65536 / 256 = 256.
      freq[i] = kIntBias / kPaletteSize;
      bias[i] = 0;
    }
  }

  // The winner by biased distance (so that rarely chosen neurons catch up), after updating the biases.
  int contest(const int* px) {
    int best = INT_MAX, best_biased = INT_MAX, best_pos = 0, best_biased_pos = 0;
    for (int i = 0; i < kPaletteSize; ++i) {
      int dist = 0;
      for (int c = 0; c < kChannels; ++c) dist += std::abs(n[i][c] - px[c]);
      if (dist < best) {
        best = dist;
        best_pos = i;
      }
      // The bias, scaled down by 2^12 to distance units, is subtracted from the distance, so a
      // large bias makes a neuron look closer.
      const int biased = dist - (bias[i] >> (kIntBiasShift - kNetBiasShift));
      if (biased < best_biased) {
        best_biased = biased;
        best_biased_pos = i;
      }
      // Every neuron's frequency decays by 1/1024, and its bias grows by the amount removed.
      const int beta_freq = freq[i] >> kBetaShift;
      freq[i] -= beta_freq;
      bias[i] += beta_freq << kGammaShift;
    }
    freq[best_pos] += kBeta;
    bias[best_pos] -= kBetaGamma;
    // The plain-distance winner receives the frequency and bias update, while the biased winner is
    // returned and gets moved.
    return best_biased_pos;
  }

  void alter_single(int alpha, int i, const int* px) {
    // Moves the neuron toward the sample by alpha / 1024; at the initial alpha of 1024 it lands on
    // the sample.
    for (int c = 0; c < kChannels; ++c) n[i][c] -= (alpha * (n[i][c] - px[c])) / kInitAlpha;
  }

  void alter_neighbours(int rad, int i, const int* px) {
    // The -1 and 256 limits keep j and k inside the table. At most rad - 1 steps run on each side,
    // so m stays within radpower.
    const int lo = std::max(i - rad, -1);
    const int hi = std::min(i + rad, kPaletteSize);
    int j = i + 1, k = i - 1, m = 1;
    while (j < hi || k > lo) {
      const int a = radpower[m++];
      if (j < hi) {
        for (int c = 0; c < kChannels; ++c) n[j][c] -= (a * (n[j][c] - px[c])) / kAlphaRadBias;
        ++j;
      }
      if (k > lo) {
        for (int c = 0; c < kChannels; ++c) n[k][c] -= (a * (n[k][c] - px[c])) / kAlphaRadBias;
        --k;
      }
    }
  }

  void set_radpower(int rad, int alpha) {
    // Example with rad 32: i = 0 gives alpha × 256, and i = 16 gives (1024 - 256) × 256 / 1024 =
    // 192, so alpha × 192.
    for (int i = 0; i < rad; ++i) radpower[i] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
  }

  void learn(std::span<const std::uint8_t> rgba, int sample_factor) {
    const std::size_t length = rgba.size() / kChannels * kChannels;
    if (length == 0) return;
    if (length < static_cast<std::size_t>(kMinPictureBytes)) sample_factor = 1;
    sample_factor = std::clamp(sample_factor, 1, 30);
    // Sparser sampling decays alpha more slowly: factor 30 gives 39, factor 1 gives 30.
    const int alpha_dec = 30 + (sample_factor - 1) / 3;
    const std::size_t sample_pixels = length / (static_cast<std::size_t>(kChannels) * sample_factor);
    // An image below the minimum is walked several times over, so that its few pixels still get a full
    // learning schedule; the shrink step is at least one sample (tiny images would divide by zero).
    const std::size_t samples =
        length < static_cast<std::size_t>(kMinPictureBytes) ? std::max<std::size_t>(sample_pixels, kMinSamples) : sample_pixels;
    // Example: a 1920 × 1080 image at factor 30 gives 8,294,400 / 120 = 69,120 samples, and alpha
    // and radius shrink every 691 samples. A 100-pixel image takes 1000 samples, shrinking every
    // 10.
    const std::size_t delta = std::max<std::size_t>(samples / kCycles, 1);
    int alpha = kInitAlpha;
    int radius = kInitRadius;
    int rad = radius >> kRadiusBiasShift;
    if (rad <= 1) rad = 0;
    set_radpower(rad, alpha);

    std::size_t step = 0;
    // The first prime that does not divide the length is chosen, times 4 bytes so the walk stays
    // on pixel boundaries.
    if (length % kPrime1 != 0) step = kChannels * kPrime1;
    else if (length % kPrime2 != 0) step = kChannels * kPrime2;
    else if (length % kPrime3 != 0) step = kChannels * kPrime3;
    else step = kChannels * kPrime4;
    step %= length;  // an image shorter than the step walks it modulo its length
    // A step equal to a multiple of the length would sample pixel 0 forever, so it falls back to
    // one pixel. For a 100-pixel image, 1996 % 400 leaves 396, which is one pixel back per sample.
    if (step == 0) step = kChannels;

    std::size_t pos = 0;
    for (std::size_t i = 0; i < samples;) {
      int px[kChannels];
      for (int c = 0; c < kChannels; ++c) px[c] = rgba[pos + c] << kNetBiasShift;
      const int j = contest(px);
      alter_single(alpha, j, px);
      if (rad) alter_neighbours(rad, j, px);
      pos += step;
      // The step is below the length, so one subtraction wraps it.
      if (pos >= length) pos -= length;
      ++i;
      if (i % delta == 0) {
        alpha -= alpha / alpha_dec;
        radius -= radius / kRadiusDec;
        rad = radius >> kRadiusBiasShift;
        // Once the radius falls to 1 or below, only the winner moves.
        if (rad <= 1) rad = 0;
        set_radpower(rad, alpha);
      }
    }
  }
};

std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24);
}

// A multiplicative hash: the top 16 bits of the product pick one of the 65,536 slots.
std::size_t memo_slot(std::uint32_t key) { return (key * 2654435761u) >> (32 - kMemoBits); }

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor) {
  auto net = std::make_unique<Net>();
  net->learn(rgba, sample_factor);
  for (int i = 0; i < kPaletteSize; ++i) {
    int v[kChannels];
    for (int c = 0; c < kChannels; ++c)
      v[c] = std::clamp((net->n[i][c] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
    palette_[i] = PaletteEntry{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                               static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3])};
  }
  // This must run before any nearest call, including the one that seeds the memo, since nearest
  // reads by_green_ and green_start_.
  build_index();
  memo_keys_.assign(std::size_t{1} << kMemoBits, 0);
  memo_values_.assign(std::size_t{1} << kMemoBits, nearest(0, 0, 0, 0));
}

void NeuQuant::build_index() {
  // stable_sort keeps equal greens in entry order.
  for (int i = 0; i < kPaletteSize; ++i) by_green_[i] = static_cast<std::uint8_t>(i);
  std::stable_sort(by_green_.begin(), by_green_.end(),
                   [&](std::uint8_t x, std::uint8_t y) { return palette_[x].g < palette_[y].g; });
  int place = 0;
  for (int g = 0; g < 256; ++g) {
    while (place < kPaletteSize && palette_[by_green_[place]].g < g) ++place;
    // This is the first sorted place whose green is at least g, or 256 when none is.
    green_start_[g] = place;
  }
}

std::uint8_t NeuQuant::nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const {
  // Outward from the entries of this green: |green difference| alone bounds the distance from below,
  // so each side stops once it reaches the best distance found.
  int best = INT_MAX;
  int best_index = 0;
  int up = green_start_[g];
  int down = up - 1;
  while (up < kPaletteSize || down >= 0) {
    if (up < kPaletteSize) {
      const PaletteEntry& p = palette_[by_green_[up]];
      const int dg = p.g - g;
      // Entries further along differ more in green, so this side can stop.
      if (dg >= best) {
        up = kPaletteSize;
      } else {
        const int dist = dg + std::abs(p.r - r) + std::abs(p.b - b) + std::abs(p.a - a);
        // Equal distances go to the lower entry number, so the answer does not depend on which
        // side found it first.
        if (dist < best || (dist == best && by_green_[up] < best_index)) {
          best = dist;
          best_index = by_green_[up];
        }
        ++up;
      }
    }
    if (down >= 0) {
      const PaletteEntry& p = palette_[by_green_[down]];
      const int dg = g - p.g;
      if (dg >= best) {
        down = -1;
      } else {
        const int dist = dg + std::abs(p.r - r) + std::abs(p.b - b) + std::abs(p.a - a);
        if (dist < best || (dist == best && by_green_[down] < best_index)) {
          best = dist;
          best_index = by_green_[down];
        }
        --down;
      }
    }
  }
  return static_cast<std::uint8_t>(best_index);
}

void NeuQuant::map(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out) {
  // Pixels beyond the capacity of `out`, and any trailing partial pixel, are left unmapped.
  const std::size_t count = std::min(rgba.size() / 4, out.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    const std::uint32_t key = pack(p[0], p[1], p[2], p[3]);
    const std::size_t slot = memo_slot(key);
    // A colliding colour simply replaces the slot's previous key.
    if (memo_keys_[slot] != key) {
      memo_keys_[slot] = key;
      memo_values_[slot] = nearest(p[0], p[1], p[2], p[3]);
    }
    out[i] = memo_values_[slot];
  }
}

}  // namespace morvane
