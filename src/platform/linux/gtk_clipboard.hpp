#pragma once
// The clipboard through GtkClipboard ("CLIPBOARD" selection), always touched on the GTK main thread.
#include "platform/clipboard.hpp"

namespace morvane {

class GtkImageClipboard : public Clipboard {
 public:
  // Call from any thread: the work is handed to the default main context and waited for (run inline when
  // called on the thread that owns it).
  void write_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override;
  void write_text(std::string_view text) override;
  void keep_after_exit() override;
};

}  // namespace morvane
