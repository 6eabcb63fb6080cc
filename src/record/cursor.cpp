/*
 * Paints the pointer into a recorded frame. draw_cursor_at asks the CursorSource for the pointer's
 * position and shape serial, renders the shape again only when the shared cached rendering no
 * longer applies, and hands it to blend_cursor at the pointer's place less the hotspot. The
 * RgbaImage overloads wrap the image's bytes as an RGBX view and take the ScreenPixels path, so
 * one blend serves both.
 */
#include "record/cursor.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "base/guarded.hpp"

namespace morvane {
namespace {

// One rendering, with the serial it was made for and when, so draw_cursor_at can tell whether it
// still applies.
struct CachedCursor {
  CursorRendering rendering;
  std::uint64_t serial = 0;
  std::chrono::steady_clock::time_point rendered_at;
};

// Leaked on purpose: recording threads may still draw while static destructors run at exit.
Guarded<std::optional<CachedCursor>>& cursor_cache() {
  static auto* cache = new Guarded<std::optional<CachedCursor>>();
  return *cache;
}

// Each side must be 1 to kCursorMaxSide pixels and both buffers exactly width × height × 4 bytes,
// so blend_cursor's indexing stays inside them.
bool usable(const CursorRendering& r) {
  const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 4;
  return r.width >= 1 && r.height >= 1 && r.width <= kCursorMaxSide && r.height <= kCursorMaxSide &&
         r.on_black.size() == bytes && r.on_white.size() == bytes;
}

}  // namespace

void blend_cursor(ScreenPixels& frame, const CursorRendering& cursor, std::int64_t left, std::int64_t top) {
  const std::int64_t fw = frame.width;
  const std::int64_t fh = frame.height;
  if (!frame.pixels || frame.stride < static_cast<std::size_t>(fw) * 4) return;
  // The rendering is R, G, B, A; a frame's colour bytes may lie the other way round.
  const int channel[3] = {frame.order == ChannelOrder::kBgrx ? 2 : 0, 1, frame.order == ChannelOrder::kBgrx ? 0 : 2};
  // Clips the rendering to the frame: at top = −3 drawing starts at its row 3, which lands on
  // frame row 0; at left ≥ frame width the column range is empty and nothing is drawn.
  const std::int64_t row_begin = std::max<std::int64_t>(0, -top);
  const std::int64_t row_end = std::min<std::int64_t>(cursor.height, fh - top);
  const std::int64_t col_begin = std::max<std::int64_t>(0, -left);
  const std::int64_t col_end = std::min<std::int64_t>(cursor.width, fw - left);
  for (std::int64_t row = row_begin; row < row_end; ++row) {
    std::uint8_t* line = frame.pixels + static_cast<std::size_t>(top + row) * frame.stride;
    for (std::int64_t col = col_begin; col < col_end; ++col) {
      const std::size_t c = static_cast<std::size_t>((row * cursor.width + col) * 4);
      // d is the red difference between the rendering on white and on black: 255 leaves the pixel
      // untouched, 0 (or less) is opaque, so out becomes on_black alone. Old 200 with d = 128
      // gives under = 200 × 128 × 32897 >> 23 = 100, like 200 × 128 / 255 ≈ 100.4.
      const int d = static_cast<int>(cursor.on_white[c]) - static_cast<int>(cursor.on_black[c]);
      if (d == 255) continue;
      const std::uint64_t m = static_cast<std::uint64_t>(std::max(0, d));
      std::uint8_t* px = line + static_cast<std::size_t>(left + col) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        std::uint8_t& out = px[channel[ch]];
        const std::uint64_t under = (out * m * 32897u) >> 23;
        out = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, cursor.on_black[c + ch] + under));
      }
    }
  }
}

namespace {

// A buffer shorter than width × height × 4 yields an empty view, which blend_cursor leaves alone.
ScreenPixels pixels_of(RgbaImage& frame) {
  if (frame.pixels.size() < static_cast<std::size_t>(frame.width) * frame.height * 4) return {};
  return {frame.pixels.data(), frame.width, frame.height, std::size_t{frame.width} * 4, ChannelOrder::kRgbx};
}

}  // namespace

void blend_cursor(RgbaImage& frame, const CursorRendering& cursor, std::int64_t left, std::int64_t top) {
  ScreenPixels pixels = pixels_of(frame);
  blend_cursor(pixels, cursor, left, top);
}

void draw_cursor_at(ScreenPixels& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source,
                    std::chrono::steady_clock::time_point now) noexcept {
  try {
    const std::optional<CursorState> state = source.state();
    if (!state || !state->showing) return;
    auto cache = cursor_cache().lock_unless_poisoned();
    if (!cache) return;
    std::optional<CachedCursor>& entry = **cache;
    // Renders again when nothing is cached, the serial changed or the rendering is
    // kCursorCacheMaxAge old; a failed or unusable rendering clears the entry, so the next call
    // tries again.
    if (!entry || entry->serial != state->serial || now - entry->rendered_at >= kCursorCacheMaxAge) {
      std::optional<CursorRendering> rendering = source.render(state->serial);
      if (!rendering || !usable(*rendering)) {
        entry.reset();
        return;
      }
      entry = CachedCursor{std::move(*rendering), state->serial, now};
    }
    const CursorRendering& cursor = entry->rendering;
    // Computed in 64 bits: pointer (1000, 500), origin (800, 400) and hotspot (4, 2) give (196,
    // 98).
    blend_cursor(frame, cursor, static_cast<std::int64_t>(state->x) - origin_x - cursor.hotspot_x,
                 static_cast<std::int64_t>(state->y) - origin_y - cursor.hotspot_y);
  } catch (const std::exception&) {
    // A frame without the pointer is better than no frame; an allocation failure inside leaves the cache
    // poisoned, and later calls draw nothing.
  }
}

void draw_cursor_at(RgbaImage& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source,
                    std::chrono::steady_clock::time_point now) noexcept {
  ScreenPixels pixels = pixels_of(frame);
  draw_cursor_at(pixels, origin_x, origin_y, source, now);
}

void draw_cursor(RgbaImage& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source) noexcept {
  ScreenPixels pixels = pixels_of(frame);
  draw_cursor_at(pixels, origin_x, origin_y, source, std::chrono::steady_clock::now());
}

void draw_cursor(ScreenPixels& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source) noexcept {
  draw_cursor_at(frame, origin_x, origin_y, source, std::chrono::steady_clock::now());
}

}  // namespace morvane
