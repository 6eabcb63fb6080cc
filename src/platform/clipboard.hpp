#pragma once
// The system clipboard. Callable from any thread; the implementation does its work where the toolkit
// needs it and waits for the outcome.
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Offers the image (straight-alpha RGBA, width * height * 4 bytes) to other programs. Throws
  // std::runtime_error with the cause when the clipboard refuses it.
  virtual void write_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
  // Offers UTF-8 text to other programs. Throws std::runtime_error with the cause when refused.
  virtual void write_text(std::string_view text) = 0;
  // Hands what this process last put on the clipboard to the desktop's clipboard manager, so that other
  // programs can still paste it once the process has ended. Waits for the manager's answer (a bounded
  // time); does nothing when there is no manager or another program owns the clipboard. Called on the
  // way out; never throws.
  virtual void keep_after_exit() = 0;
};

}  // namespace morvane
