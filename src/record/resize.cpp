#include "record/resize.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvane {
namespace {

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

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

FrameResizer::FrameResizer(std::uint32_t src_width, std::uint32_t src_height, std::uint32_t dst_width,
                           std::uint32_t dst_height)
    : sw_(src_width), sh_(src_height), dw_(dst_width), dh_(dst_height) {
  if (!sw_ || !sh_ || !dw_ || !dh_) throw std::invalid_argument("resize to or from an empty image");
  x_taps_ = axis_taps(sw_, dw_);
  y_taps_ = axis_taps(sh_, dh_);
  rows_.resize(static_cast<std::size_t>(sh_) * dw_ * 4);
}

void FrameResizer::resize(const RgbaImage& src, RgbaImage& dst) {
  if (src.width != sw_ || src.height != sh_ || src.pixels.size() < static_cast<std::size_t>(sw_) * sh_ * 4)
    throw std::invalid_argument("resize: frame of an unexpected size");
  // Horizontal pass into 16-bit rows (8 extra bits kept), then the vertical pass rounds to 8 bits.
  for (std::uint32_t y = 0; y < sh_; ++y) {
    const std::uint8_t* in = &src.pixels[static_cast<std::size_t>(y) * sw_ * 4];
    std::uint16_t* out = &rows_[static_cast<std::size_t>(y) * dw_ * 4];
    for (std::uint32_t x = 0; x < dw_; ++x) {
      const Taps& t = x_taps_[x];
      std::int32_t acc[4] = {0, 0, 0, 0};
      const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * 4;
      for (const std::int32_t w : t.weights) {
        acc[0] += p[0] * w;
        acc[1] += p[1] * w;
        acc[2] += p[2] * w;
        acc[3] += p[3] * w;
        p += 4;
      }
      for (int c = 0; c < 4; ++c)
        out[x * 4 + c] = static_cast<std::uint16_t>(std::clamp((acc[c] + (1 << 5)) >> 6, 0, 255 << 8));
    }
  }
  dst.width = dw_;
  dst.height = dh_;
  dst.pixels.resize(static_cast<std::size_t>(dw_) * dh_ * 4);
  const std::size_t row_len = static_cast<std::size_t>(dw_) * 4;
  // Rows hold at most 255 × 256 and the weights sum to 1 << 14: every sum fits in 32 bits.
  acc_.resize(row_len);
  std::int32_t* acc = acc_.data();
  for (std::uint32_t y = 0; y < dh_; ++y) {
    const Taps& t = y_taps_[y];
    std::fill(acc, acc + row_len, 0);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const std::uint16_t* row = &rows_[(t.first + k) * row_len];
      const std::int32_t w = t.weights[k];
      for (std::size_t i = 0; i < row_len; ++i) acc[i] += row[i] * w;
    }
    std::uint8_t* out = &dst.pixels[y * row_len];
    constexpr int shift = kWeightBits + 8;
    for (std::size_t i = 0; i < row_len; ++i)
      out[i] = static_cast<std::uint8_t>(std::clamp((acc[i] + (1 << (shift - 1))) >> shift, 0, 255));
  }
}

}  // namespace morvane
