/*
 * set_square replaces state and shape under the pointer's mutex, which every source also locks, so
 * readers see both change together.
 */
#include "fake_cursor.hpp"

namespace morvane::fake {

void FakePointer::set_square(std::int32_t x, std::int32_t y, std::uint64_t serial, std::uint32_t side,
                             std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int32_t hotspot) {
  std::lock_guard<std::mutex> l(mutex);
  state = CursorState{true, x, y, serial};
  // Both buffers get the same four bytes per pixel with the fourth 0; side 3 gives 36 bytes each.
  CursorRendering shape_now{side, side, hotspot, hotspot, {}, {}};
  for (std::uint32_t i = 0; i < side * side; ++i) {
    shape_now.on_black.insert(shape_now.on_black.end(), {r, g, b, 0});
    shape_now.on_white.insert(shape_now.on_white.end(), {r, g, b, 0});
  }
  shape = std::move(shape_now);
}

std::optional<CursorState> FakeCursorSource::state() {
  std::lock_guard<std::mutex> l(pointer_->mutex);
  return pointer_->state;
}

std::optional<CursorRendering> FakeCursorSource::render(std::uint64_t serial) {
  std::lock_guard<std::mutex> l(pointer_->mutex);
  ++pointer_->renders;
  // No state, or a serial the state no longer carries, gives nullopt, but the request still counts
  // in renders.
  if (!pointer_->state || pointer_->state->serial != serial) return std::nullopt;
  return pointer_->shape;
}

}  // namespace morvane::fake
