#pragma once
// A clipboard that keeps every image and text written to it, with a refusal on demand.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/image.hpp"
#include "platform/clipboard.hpp"

namespace morvane::fake {

class FakeClipboard : public Clipboard {
 public:
  void write_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override;
  void write_text(std::string_view text) override;
  void keep_after_exit() override;

  std::mutex mutex;
  bool fail = false;
  std::vector<RgbaImage> images;  // every image written, in order
  std::vector<std::string> texts;  // every text written, in order
  int kept_after_exit = 0;          // calls of keep_after_exit
};

}  // namespace morvane::fake
