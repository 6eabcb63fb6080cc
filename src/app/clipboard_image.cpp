#include "app/clipboard_image.hpp"

#include <exception>

#include "app/app.hpp"
#include "platform/clipboard.hpp"

namespace morvane {

Result<> copy_image_to_clipboard(App& app, const RgbaView& image) {
  constexpr const char* kStep = "write the image to the clipboard";
  Clipboard* clipboard = app.platform().clipboard;
  if (!clipboard) return Failure{kStep, "no clipboard on this desktop"};
  if (!image.consistent()) return Failure{kStep, "the image's rows run past its pixels"};
  try {
    // The clipboard takes packed rows: a view into a larger buffer is copied out first.
    if (image.packed()) clipboard->write_image(image.width, image.height, {image.pixels, image.needed_bytes()});
    else clipboard->write_image(image.width, image.height, to_image(image).pixels);
  } catch (const std::exception& e) {
    return Failure{kStep, e.what()};
  }
  return {};
}

}  // namespace morvane
