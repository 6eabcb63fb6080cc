#pragma once
// A generated scrolling page for stitcher tests and benchmarks: a tall document between a static header and
// a static footer. frame_at(offset) is what the screen shows with the document scrolled by `offset` rows, and
// Layout builds the image a correct stitch must produce, byte for byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/screen.hpp"

namespace morvane::test {

enum class PageContent {
  kDetailed = 1,  // blocks of unrelated colours: every row differs from every other
  kNoise,         // independent random pixels
  kText,          // dark glyph runs on white lines separated by blank rows
  kPhoto,         // smooth gradients with a little grain
  kBlankRows,     // mostly identical white rows with a rare dark rule
};

inline std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

struct PageSpec {
  std::uint32_t width = 96;
  std::uint32_t frame_height = 600;
  std::uint32_t header_rows = 40;
  std::uint32_t footer_rows = 30;
  std::uint32_t document_rows = 4000;
  PageContent content = PageContent::kDetailed;
  std::uint32_t seed = 1;
};

class SyntheticPage {
 public:
  explicit SyntheticPage(PageSpec spec) : spec_(spec) {
    header_ = rows(spec.header_rows, 0x1000000U);
    footer_ = rows(spec.footer_rows, 0x2000000U);
    document_ = document_rows();
  }

  const PageSpec& spec() const { return spec_; }
  std::uint32_t content_rows() const { return spec_.frame_height - spec_.header_rows - spec_.footer_rows; }
  std::size_t row_bytes() const { return std::size_t{spec_.width} * 4; }
  std::uint32_t max_offset() const { return spec_.document_rows - content_rows(); }

  RgbaImage frame_at(std::uint32_t offset) const {
    RgbaImage frame;
    frame.width = spec_.width;
    frame.height = spec_.frame_height;
    frame.pixels.reserve(row_bytes() * spec_.frame_height);
    append(frame.pixels, header_, 0, spec_.header_rows);
    append(frame.pixels, document_, offset, content_rows());
    append(frame.pixels, footer_, 0, spec_.footer_rows);
    return frame;
  }

  // The expected stitch, piece by piece.
  class Layout {
   public:
    explicit Layout(const SyntheticPage& page) : page_(page) {}
    Layout& header() { return add(page_.header_, 0, page_.spec_.header_rows); }
    Layout& footer() { return add(page_.footer_, 0, page_.spec_.footer_rows); }
    Layout& document(std::uint32_t first_row, std::uint32_t end_row) {
      return add(page_.document_, first_row, end_row - first_row);
    }
    Layout& gap() {
      static constexpr std::uint8_t kGap[4] = {245, 165, 36, 255};
      for (std::size_t i = 0; i < std::size_t{page_.spec_.width} * 4; ++i) bytes_.insert(bytes_.end(), kGap, kGap + 4);
      return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::uint32_t height() const { return static_cast<std::uint32_t>(bytes_.size() / page_.row_bytes()); }

   private:
    Layout& add(const std::vector<std::uint8_t>& src, std::uint32_t first_row, std::uint32_t count) {
      page_.append(bytes_, src, first_row, count);
      return *this;
    }
    const SyntheticPage& page_;
    std::vector<std::uint8_t> bytes_;
  };
  Layout layout() const { return Layout(*this); }

 private:
  void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& src, std::uint32_t first_row,
              std::uint32_t count) const {
    const auto begin = src.begin() + static_cast<std::ptrdiff_t>(row_bytes() * first_row);
    out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(row_bytes() * count));
  }

  // Static bars: distinct detailed rows, the same in every frame.
  std::vector<std::uint8_t> rows(std::uint32_t count, std::uint32_t salt) const {
    std::vector<std::uint8_t> out(row_bytes() * count);
    for (std::uint32_t y = 0; y < count; ++y) {
      for (std::uint32_t x = 0; x < spec_.width; ++x) {
        const std::uint32_t h = mix32(salt ^ (y * 131U) ^ ((x / 6) * 7919U) ^ spec_.seed);
        put(out, y, x, h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
      }
    }
    return out;
  }

  std::vector<std::uint8_t> document_rows() const {
    std::vector<std::uint8_t> out(row_bytes() * spec_.document_rows);
    for (std::uint32_t y = 0; y < spec_.document_rows; ++y) {
      for (std::uint32_t x = 0; x < spec_.width; ++x) {
        std::uint32_t r = 0, g = 0, b = 0;
        shade(y, x, r, g, b);
        put(out, y, x, r, g, b);
      }
    }
    return out;
  }

  void shade(std::uint32_t y, std::uint32_t x, std::uint32_t& r, std::uint32_t& g, std::uint32_t& b) const {
    const std::uint32_t seed = spec_.seed * 0x9e3779b9U;
    switch (spec_.content) {
      case PageContent::kDetailed: {
        const std::uint32_t h = mix32(seed ^ (y * 0x85ebca6bU) ^ ((x / 5) * 0xc2b2ae35U));
        r = h & 0xFF, g = (h >> 8) & 0xFF, b = (h >> 16) & 0xFF;
        return;
      }
      case PageContent::kNoise: {
        const std::uint32_t h = mix32(seed ^ (y * 0x85ebca6bU) ^ (x * 0xc2b2ae35U));
        r = h & 0xFF, g = (h >> 8) & 0xFF, b = (h >> 16) & 0xFF;
        return;
      }
      case PageContent::kText: {
        // 14-row lines: 10 rows of glyphs, 4 blank; glyphs are runs of 2-7 columns at word-like positions.
        const std::uint32_t line = y / 14, in_line = y % 14;
        const std::uint32_t glyph = x / 7;
        const std::uint32_t h = mix32(seed ^ (line * 0x27d4eb2fU) ^ (glyph * 0x165667b1U));
        const bool ink = in_line >= 2 && in_line < 12 && (h & 3) != 0 &&
                         (x % 7) < 2 + ((h >> 4) % 6) && ((mix32(h ^ in_line) & 7) != 0);
        const std::uint32_t v = ink ? 20 + ((h >> 8) & 0x3F) : 255;
        r = g = b = v;
        return;
      }
      case PageContent::kPhoto: {
        const std::uint32_t grain = mix32(seed ^ (y * 0x85ebca6bU) ^ (x * 0xc2b2ae35U)) & 7;
        r = (x * 200 / (spec_.width ? spec_.width : 1) + y / 3 + grain) & 0xFF;
        g = (128 + ((y * 3) % 97) + grain) & 0xFF;
        b = ((y / 2 + x / 4) * 5 / 4 + grain) & 0xFF;
        return;
      }
      case PageContent::kBlankRows: {
        const bool rule = mix32(seed ^ y) % 97 == 0;
        r = g = b = rule ? 40 : 250;
        return;
      }
    }
  }

  void put(std::vector<std::uint8_t>& out, std::uint32_t y, std::uint32_t x, std::uint32_t r, std::uint32_t g,
           std::uint32_t b) const {
    std::uint8_t* px = out.data() + row_bytes() * y + std::size_t{x} * 4;
    px[0] = static_cast<std::uint8_t>(r);
    px[1] = static_cast<std::uint8_t>(g);
    px[2] = static_cast<std::uint8_t>(b);
    px[3] = 255;
  }

  PageSpec spec_;
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> footer_;
  std::vector<std::uint8_t> document_;
};

// Lines of text as they are rendered: evenly spaced, mostly vertical strokes (a line's rows alike, the
// x-height rows darker), words of varying length. Band means of one line look like those of the next, and
// of the same line a row away.
// `stem_mask` sets the ink: 3 a dense text, 15 a light one.
inline RgbaImage rendered_text(std::uint32_t width, std::uint32_t height, std::uint32_t column,
                               std::uint32_t stem_mask) {
  RgbaImage page;
  page.width = width;
  page.height = height;
  page.pixels.assign(std::size_t{width} * height * 4, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t line = y / 18, in_line = y % 18;
    if (in_line < 3 || in_line > 14) continue;
    // Ragged right: each line ends somewhere in the last fifth of the column.
    const std::uint32_t end = 40 + column - mix32(line * 31U) % (column / 5);
    for (std::uint32_t x = 40; x < end; ++x) {
      const std::uint32_t word = mix32(line * 7919U + x / 40);
      if (x % 40 > 30 - word % 12) continue;  // the space after a word
      const std::uint32_t h = mix32(line * 104729U + x / 3);
      const bool stem = (h & stem_mask) == 0;
      const bool bowl = (in_line == 7 || in_line == 14) && (h & 24) == 8;
      const bool ascender = in_line < 7 && (h & 48) != 0;
      if ((stem && !ascender) || bowl || (stem && (h & 64) != 0)) {
        std::memset(page.pixels.data() + (std::size_t{y} * width + x) * 4, 30, 3);
      }
    }
  }
  return page;
}

// Rows [top, top + rows) of an image.
inline RgbaImage rows_of(const RgbaImage& page, std::uint32_t top, std::uint32_t rows) {
  RgbaImage f;
  f.width = page.width;
  f.height = rows;
  const auto begin = page.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{top} * page.width * 4);
  f.pixels.assign(begin, begin + static_cast<std::ptrdiff_t>(std::size_t{rows} * page.width * 4));
  return f;
}

}  // namespace morvane::test
