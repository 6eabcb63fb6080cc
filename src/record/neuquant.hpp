#pragma once
// A 256-colour palette learnt by a Kohonen network (NeuQuant) from RGBA pixels, and the mapping of pixels
// onto it by the nearest entry in the sum of absolute differences over R, G, B and A. Integer arithmetic
// throughout, so a palette is the same on every machine; no dithering.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane {

inline constexpr int kPaletteSize = 256;
// About one pixel in this many takes part in the learning.
inline constexpr int kDefaultSampleFactor = 30;

struct PaletteEntry {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

class NeuQuant {
 public:
  // Learns from RGBA bytes (4 a pixel); sample_factor 1 (every pixel) .. 30. Images smaller than a few
  // thousand pixels are learnt from every pixel; an empty image gives the initial grey ramp.
  NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor = kDefaultSampleFactor);

  const std::array<PaletteEntry, kPaletteSize>& palette() const { return palette_; }
  // The index of a nearest palette entry (exact distance; ties are broken the same way every time).
  std::uint8_t nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const;
  // Maps RGBA bytes into one index a pixel; `out` must hold rgba.size() / 4 bytes. Remembers recent
  // colours, so runs of one colour cost one lookup.
  void map(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> out);

 private:
  void build_index();

  std::array<PaletteEntry, kPaletteSize> palette_{};
  // Entry numbers sorted by green, and for every green value the first sorted place to search from.
  std::array<std::uint8_t, kPaletteSize> by_green_{};
  std::array<int, 256> green_start_{};
  // A direct-mapped memo of colour -> index; every key starts as colour 0 with its true index, so no
  // sentinel can be mistaken for a real colour.
  std::vector<std::uint32_t> memo_keys_;
  std::vector<std::uint8_t> memo_values_;
};

}  // namespace morvane
