#pragma once
// Painting the pointer into recorded frames. The renderings of the current shape live in one
// process-wide cache behind a mutex that is held for a whole call, so the GIF and video recorders share
// it and take turns. Call from any thread, each with a CursorSource of its own thread.
#include <chrono>
#include <cstdint>

#include "base/image.hpp"
#include "platform/cursor.hpp"

namespace morvane {

// Renderings are kept at most this long, and only while the shape's serial is unchanged.
inline constexpr std::chrono::milliseconds kCursorCacheMaxAge{100};
// Shapes larger than this on either side are not drawn.
inline constexpr std::uint32_t kCursorMaxSide = 512;

// Blends the current pointer into `frame` (RGBA, changed in place; alpha kept), whose top-left pixel lies
// at (origin_x, origin_y) on the virtual desktop. A hidden pointer, a failing source, a shape larger
// than 512 pixels or a poisoned cache leave the frame unchanged; nothing is reported.
void draw_cursor(RgbaImage& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source) noexcept;
// The same into a grab's pixels where they lie, in their own channel order.
void draw_cursor(ScreenPixels& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source) noexcept;
// The same with the caller's clock (tests).
void draw_cursor_at(ScreenPixels& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source,
                    std::chrono::steady_clock::time_point now) noexcept;
void draw_cursor_at(RgbaImage& frame, std::int32_t origin_x, std::int32_t origin_y, CursorSource& source,
                    std::chrono::steady_clock::time_point now) noexcept;

// The blend of one rendering whose top-left corner lies at (left, top) in the frame; parts outside the
// frame are skipped. Per channel: new = min(255, on_black + old × max(0, d) / 255) with
// d = on_white.R − on_black.R, in integers (× 32897 >> 23 for / 255); d = 255 is fully transparent.
void blend_cursor(ScreenPixels& frame, const CursorRendering& cursor, std::int64_t left, std::int64_t top);
void blend_cursor(RgbaImage& frame, const CursorRendering& cursor, std::int64_t left, std::int64_t top);

}  // namespace morvane
