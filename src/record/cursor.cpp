#include "record/cursor.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "base/guarded.hpp"

namespace morvane {
namespace {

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

bool usable(const CursorRendering& r) {
  const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 4;
  return r.width >= 1 && r.height >= 1 && r.width <= kCursorMaxSide && r.height <= kCursorMaxSide &&
         r.on_black.size() == bytes && r.on_white.size() == bytes;
}

}  // namespace

void blend_cursor(RgbaImage& frame, const CursorRendering& cursor, std::int64_t left, std::int64_t top) {
  const std::int64_t fw = frame.width;
  const std::int64_t fh = frame.height;
  if (frame.pixels.size() < static_cast<std::size_t>(fw * fh * 4)) return;
  const std::int64_t row_begin = std::max<std::int64_t>(0, -top);
  const std::int64_t row_end = std::min<std::int64_t>(cursor.height, fh - top);
  const std::int64_t col_begin = std::max<std::int64_t>(0, -left);
  const std::int64_t col_end = std::min<std::int64_t>(cursor.width, fw - left);
  for (std::int64_t row = row_begin; row < row_end; ++row) {
    for (std::int64_t col = col_begin; col < col_end; ++col) {
      const std::size_t c = static_cast<std::size_t>((row * cursor.width + col) * 4);
      const int d = static_cast<int>(cursor.on_white[c]) - static_cast<int>(cursor.on_black[c]);
      if (d == 255) continue;
      const std::uint64_t m = static_cast<std::uint64_t>(std::max(0, d));
      std::uint8_t* px = &frame.pixels[static_cast<std::size_t>(((top + row) * fw + left + col) * 4)];
      for (int ch = 0; ch < 3; ++ch) {
        const std::uint64_t under = (px[ch] * m * 32897u) >> 23;
        px[ch] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, cursor.on_black[c + ch] + under));
      }
    }
  }
}

void draw_cursor_at(RgbaImage& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source,
                    std::chrono::steady_clock::time_point now) noexcept {
  try {
    const std::optional<CursorState> state = source.state();
    if (!state || !state->showing) return;
    auto cache = cursor_cache().lock_unless_poisoned();
    if (!cache) return;
    std::optional<CachedCursor>& entry = **cache;
    if (!entry || entry->serial != state->serial || now - entry->rendered_at >= kCursorCacheMaxAge) {
      std::optional<CursorRendering> rendering = source.render(state->serial);
      if (!rendering || !usable(*rendering)) {
        entry.reset();
        return;
      }
      entry = CachedCursor{std::move(*rendering), state->serial, now};
    }
    const CursorRendering& cursor = entry->rendering;
    blend_cursor(frame, cursor, static_cast<std::int64_t>(state->x) - origin_x - cursor.hotspot_x,
                 static_cast<std::int64_t>(state->y) - origin_y - cursor.hotspot_y);
  } catch (const std::exception&) {
    // A frame without the pointer is better than no frame; an allocation failure inside leaves the cache
    // poisoned, and later calls draw nothing.
  }
}

void draw_cursor(RgbaImage& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source) noexcept {
  draw_cursor_at(frame, origin_x, origin_y, source, std::chrono::steady_clock::now());
}

}  // namespace morvane
