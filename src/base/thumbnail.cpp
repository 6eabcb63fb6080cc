/*
 * Shrinks RGBA images by area averaging: thumbnail_size picks the target, and resize_area
 * resamples in two separable passes, rows into a premultiplied float buffer and then columns into
 * bytes. Each pass reads per-index spans that give the first source pixel an output covers and the
 * fraction of each covered pixel, so pixels cut by a span edge count in part.
 */
#include "base/thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace morvane {

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kThumbnailMaxWidth) return {width, height};
  // Example: 1920×1080 gives round(1080×560/1920) = 315, so the result is 560×315.
  const float h = std::round(static_cast<float>(height) * static_cast<float>(kThumbnailMaxWidth) / static_cast<float>(width));
  return {kThumbnailMaxWidth, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(h))};
}

RgbaImage make_thumbnail(const RgbaView& image) {
  if (!image.consistent()) throw std::invalid_argument("pixel buffer does not match the image size");
  const auto [w, h] = thumbnail_size(image.width, image.height);
  if (w == image.width && h == image.height) return to_image(image);
  return resize_area(image, w, h);
}

namespace {

// For each output index, the source indices it covers and their weights (summing to `scale`).
struct Span {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Span> spans(std::uint32_t src, std::uint32_t dst) {
  std::vector<Span> out(dst);
  // Example spans(3, 2): scale is 1.5; output 0 covers [0, 1.5), so source 0 gets weight 1/1.5 ≈
  // 0.667 and source 1 gets 0.5/1.5 ≈ 0.333; output 1 takes source 1 at 0.333 and source 2 at
  // 0.667.
  const double scale = static_cast<double>(src) / dst;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double begin = i * scale, end = (i + 1) * scale;
    const auto first = static_cast<std::uint32_t>(std::floor(begin));
    const auto last = std::min<std::uint32_t>(src, static_cast<std::uint32_t>(std::ceil(end)));
    out[i].first = first;
    for (std::uint32_t s = first; s < last; ++s) {
      const double w = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      // Dividing by scale makes each span's weights add up to 1, so the passes average rather than
      // sum.
      out[i].weights.push_back(static_cast<float>(std::max(0.0, w) / scale));
    }
  }
  return out;
}

}  // namespace

RgbaImage resize_area(const RgbaView& image, std::uint32_t width, std::uint32_t height) {
  if (!image.consistent()) throw std::invalid_argument("pixel buffer does not match the image size");
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  // Empty sizes answer the zeroed, fully transparent buffer; going on would divide by a zero scale
  // in spans.
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0) return out;
  const auto columns = spans(image.width, width);
  const auto rows = spans(image.height, height);

  // Horizontal pass into premultiplied floats, then the vertical pass.
  std::vector<float> mid(static_cast<std::size_t>(width) * image.height * 4, 0.0f);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.row(y);
    float* dst = mid.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const Span& s = columns[x];
      for (std::size_t k = 0; k < s.weights.size(); ++k) {
        const std::uint8_t* p = src + (static_cast<std::size_t>(s.first) + k) * 4;
        // Colour is weighted by weight × alpha and acc[3] sums weight × alpha, so a transparent
        // pixel adds nothing to either.
        const float wa = s.weights[k] * p[3];
        acc[0] += wa * p[0];
        acc[1] += wa * p[1];
        acc[2] += wa * p[2];
        acc[3] += wa;
      }
      std::copy(acc, acc + 4, dst + static_cast<std::size_t>(x) * 4);
    }
  }
  std::vector<float> acc(static_cast<std::size_t>(width) * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Span& s = rows[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < s.weights.size(); ++k) {
      const float wk = s.weights[k];
      const float* p = mid.data() + (static_cast<std::size_t>(s.first) + k) * width * 4;
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wk * p[i];
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* a = acc.data() + static_cast<std::size_t>(x) * 4;
      std::uint8_t* d = dst + static_cast<std::size_t>(x) * 4;
      const float alpha = a[3];
      // Dividing by the summed alpha undoes the premultiplication: averaging opaque red with
      // transparent white at equal weights gives a[0] = 0.5×255×255 and alpha 127.5, so red stays
      // 255 and alpha rounds to 128.
      for (int c = 0; c < 3; ++c)
        d[c] = alpha > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(a[c] / alpha), 0L, 255L)) : 0;
      d[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return out;
}

}  // namespace morvane
