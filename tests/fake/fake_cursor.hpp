#pragma once
// A pointer that tests set: its state and its shape, and a count of the renderings asked for. Sources
// opened from it share it, as the recorders' sources share the one real pointer.
#include <memory>
#include <mutex>
#include <optional>

#include "platform/cursor.hpp"

namespace morvane::fake {

struct FakePointer {
  std::mutex mutex;
  std::optional<CursorState> state;  // nullopt: the display cannot tell
  std::optional<CursorRendering> shape;  // nullopt: the shape cannot be read
  int renders = 0;

  // A solid opaque square of one colour with its hot spot, showing at (x, y) with the serial.
  void set_square(std::int32_t x, std::int32_t y, std::uint64_t serial, std::uint32_t side, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b, std::int32_t hotspot = 0);
};

class FakeCursorSource : public CursorSource {
 public:
  explicit FakeCursorSource(std::shared_ptr<FakePointer> pointer) : pointer_(std::move(pointer)) {}
  std::optional<CursorState> state() override;
  std::optional<CursorRendering> render(std::uint64_t serial) override;

 private:
  std::shared_ptr<FakePointer> pointer_;
};

}  // namespace morvane::fake
