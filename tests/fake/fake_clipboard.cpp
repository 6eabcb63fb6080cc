/*
 * Each write takes the fake's own mutex. When fail is set it throws and stores nothing; otherwise
 * it appends a copy, so tests reading under the same lock see whole entries.
 */
#include "fake_clipboard.hpp"

#include <stdexcept>

namespace morvane::fake {

void FakeClipboard::write_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  std::lock_guard<std::mutex> l(mutex);
  if (fail) throw std::runtime_error("fake clipboard refused the image");
  images.push_back(RgbaImage{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end())});
}
void FakeClipboard::write_text(std::string_view text) {
  std::lock_guard<std::mutex> l(mutex);
  if (fail) throw std::runtime_error("fake clipboard refused the text");
  texts.emplace_back(text);
}

// It is only counted and never refused.
void FakeClipboard::keep_after_exit() {
  std::lock_guard<std::mutex> l(mutex);
  ++kept_after_exit;
}

}  // namespace morvane::fake
