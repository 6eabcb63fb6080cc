#include "record/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {
namespace {

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
// The blended row keeps 7 bits below the 8-bit value: 255 × 128 still fits a signed 16-bit lane, which
// the horizontal pass multiplies by 14-bit weights with exact 32-bit sums.
constexpr int kRowBits = 7;
constexpr int kRowShift = kWeightBits - kRowBits;  // vertical sums (value × 2^14) to row values
constexpr int kOutShift = kWeightBits + kRowBits;  // horizontal sums (value × 2^21) to bytes

// Two neighbouring 16-bit weights as one 32-bit lane (the first in the low half), as pmaddwd pairs them.
inline std::int32_t weight_pair(const std::int16_t* w) {
  std::int32_t pair = 0;
  std::memcpy(&pair, w, sizeof pair);
  return pair;
}

}  // namespace

std::vector<FrameResizer::Taps> FrameResizer::axis_taps(std::uint32_t src, std::uint32_t dst) {
  std::vector<Taps> taps(dst);
  const double scale = static_cast<double>(src) / dst;
  const double radius = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;  // in source coordinates, pixel centres at k + 0.5
    const auto lo = static_cast<std::int64_t>(std::floor(centre - radius));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + radius));
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, static_cast<std::int64_t>(src) - 1);
    std::vector<double> w;
    double sum = 0;
    for (std::int64_t k = first; k <= last; ++k) {
      const double v = std::max(0.0, 1.0 - std::abs(k + 0.5 - centre) / radius);
      w.push_back(v);
      sum += v;
    }
    // Trim zero weights at both ends, then make the fixed-point weights sum to exactly one.
    std::size_t begin = 0, end = w.size();
    while (begin < end && w[begin] == 0) ++begin;
    while (end > begin && w[end - 1] == 0) --end;
    Taps& t = taps[i];
    t.first = static_cast<std::uint32_t>(first + static_cast<std::int64_t>(begin));
    std::int32_t total = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const auto fixed = static_cast<std::int32_t>(std::lround(w[k] / sum * kWeightOne));
      t.weights.push_back(fixed);
      total += fixed;
    }
    if (t.weights.empty()) {
      t.first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, src - 1));
      t.weights.push_back(kWeightOne);
    } else {
      // The rounding error goes to the largest weight.
      auto largest = std::max_element(t.weights.begin(), t.weights.end());
      *largest += kWeightOne - total;
    }
  }
  return taps;
}

FrameResizer::FlatTaps FrameResizer::flatten(const std::vector<Taps>& taps, std::uint32_t src) {
  FlatTaps flat;
  std::size_t longest = 1;
  for (const Taps& t : taps) longest = std::max(longest, t.weights.size());
  flat.count = static_cast<std::uint32_t>((longest + 1) & ~std::size_t{1});
  flat.first.reserve(taps.size());
  flat.weights.assign(taps.size() * flat.count, 0);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    flat.first.push_back(std::min(taps[i].first, src - 1));
    std::copy(taps[i].weights.begin(), taps[i].weights.end(), flat.weights.begin() + i * flat.count);
  }
  return flat;
}

FrameResizer::FrameResizer(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t dst_width,
                           std::uint32_t dst_height)
    : sw_(src_width), sh_(src_height), dw_(dst_width), dh_(dst_height) {
  if (!sw_ || !sh_ || !dw_ || !dh_) throw std::invalid_argument("resize to or from an empty image");
  x_taps_ = flatten(axis_taps(sw_, dw_), sw_);
  y_taps_ = flatten(axis_taps(sh_, dh_), sh_);
  // A horizontal tap pair reads up to `count` pixels from its first one; zeros past the row end.
  row_.assign((static_cast<std::size_t>(sw_) + x_taps_.count) * 4, 0);
  row_ptrs_.resize(y_taps_.count);
}

void FrameResizer::blend_rows(const RgbaImage& src, std::uint32_t out_y) {
  const std::uint32_t count = y_taps_.count;
  const std::int16_t* weights = &y_taps_.weights[static_cast<std::size_t>(out_y) * count];
  const std::size_t row_len = static_cast<std::size_t>(sw_) * 4;
  // The zero-weight taps that pad a short list may point past the last row: they read the last one.
  const std::uint8_t** row = row_ptrs_.data();
  for (std::uint32_t k = 0; k < count; ++k)
    row[k] = &src.pixels[std::min<std::size_t>(y_taps_.first[out_y] + k, sh_ - 1) * row_len];

  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(1 << (kRowShift - 1));
  for (; i + 16 <= row_len; i += 16) {
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    for (std::uint32_t k = 0; k < count; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[k] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[k + 1] + i));
      const __m128i w = _mm_set1_epi32(weight_pair(weights + k));
      // Bytes of the two rows interleaved and widened: (a, b) pairs that pmaddwd weighs and adds.
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, half), kRowShift);
    acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, half), kRowShift);
    acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, half), kRowShift);
    acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, half), kRowShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&row_[i]), _mm_packs_epi32(acc0, acc1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&row_[i + 8]), _mm_packs_epi32(acc2, acc3));
  }
#endif
  for (; i < row_len; ++i) {
    std::int32_t acc = 0;
    for (std::uint32_t k = 0; k < count; ++k) acc += row[k][i] * weights[k];
    row_[i] = static_cast<std::int16_t>((acc + (1 << (kRowShift - 1))) >> kRowShift);
  }
}

void FrameResizer::filter_row(std::uint8_t* out) const {
  const std::uint32_t count = x_taps_.count;
  for (std::uint32_t x = 0; x < dw_; ++x) {
    const std::int16_t* in = &row_[static_cast<std::size_t>(x_taps_.first[x]) * 4];
    const std::int16_t* weights = &x_taps_.weights[static_cast<std::size_t>(x) * count];
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (std::uint32_t k = 0; k < count; k += 2) {
      // Two pixels, four channels each, regrouped into (pixel k, pixel k + 1) pairs per channel.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * 4));
      const __m128i pairs = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32(weight_pair(weights + k))));
    }
    acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (kOutShift - 1))), kOutShift);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
    const std::int32_t pixel = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + static_cast<std::size_t>(x) * 4, &pixel, 4);
#else
    std::int32_t acc[4] = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < count; ++k)
      for (int c = 0; c < 4; ++c) acc[c] += in[k * 4 + c] * weights[k];
    for (int c = 0; c < 4; ++c)
      out[static_cast<std::size_t>(x) * 4 + c] =
          static_cast<std::uint8_t>(std::clamp((acc[c] + (1 << (kOutShift - 1))) >> kOutShift, 0, 255));
#endif
  }
}

void FrameResizer::resize(const RgbaImage& src, RgbaImage& dst) {
  if (src.width != sw_ || src.height != sh_ || src.pixels.size() < static_cast<std::size_t>(sw_) * sh_ * 4)
    throw std::invalid_argument("resize: frame of an unexpected size");
  dst.width = dw_;
  dst.height = dh_;
  dst.pixels.resize(static_cast<std::size_t>(dw_) * dh_ * 4);
  for (std::uint32_t y = 0; y < dh_; ++y) {
    blend_rows(src, y);
    filter_row(&dst.pixels[static_cast<std::size_t>(y) * dw_ * 4]);
  }
}

}  // namespace morvane
