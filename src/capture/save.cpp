/*
 * Saves a still capture. It encodes the image as PNG or JPEG, writes it under a free timestamped
 * name in the captures folder, optionally copies it to the clipboard and registers it. The
 * thumbnail is encoded on a second thread while the file is encoded and written, and it joins at
 * registration. get_last_capture reads what that registration stored.
 */
#include "capture/save.hpp"

#include <future>
#include <system_error>

#include "app/app.hpp"
#include "app/clipboard_image.hpp"
#include "base/command_error.hpp"
#include "base/files.hpp"
#include "base/jpeg.hpp"
#include "base/log.hpp"
#include "base/png.hpp"
#include "capture/file_names.hpp"

namespace morvane {

namespace {

std::filesystem::path write_capture_file(const std::filesystem::path& folder, Instant at, std::string_view extension,
                                         std::span<const std::uint8_t> bytes) {
  // write_new_file returning false for a taken name moves on to the next counter. Any exception,
  // including the one for running out of names, becomes a CommandError starting "write failed: ".
  try {
    return place_under_free_name(folder, screenshot_file_name, at, extension,
                                 [&](const std::filesystem::path& target) { return write_new_file(target, bytes); });
  } catch (const std::exception& e) {
    throw CommandError(std::string("write failed: ") + e.what());
  }
}

}  // namespace

CaptureRecord save_capture_image(App& app, const RgbaView& image, CaptureKind kind) {
  // Reads the save settings once and hands them to the overload below.
  return save_capture_image(app, image, kind, settings_for_save(app));
}

CaptureRecord save_capture_image(App& app, const RgbaView& image, CaptureKind kind, const SaveSettings& settings) {
  const Instant now = now_instant();
  std::error_code ec;
  std::filesystem::create_directories(settings.folder, ec);
  // The message ends with the numeric error code, for example " (os error 13)" when the code is
  // 13.
  if (ec) throw CommandError(ec.message() + " (os error " + std::to_string(ec.value()) + ")");

  // The card's thumbnail is made while the file is encoded: the card then waits for nothing after the write.
  std::future<std::vector<std::uint8_t>> thumb =
      std::async(std::launch::async, [&image] { return thumbnail_png(image); });
  const bool jpeg = settings.jpeg();
  // If encoding or writing throws, the destructor of the std::async future waits for the thumbnail
  // thread, so the referenced image is not read after this function leaves.
  const std::vector<std::uint8_t> bytes = jpeg ? encode_jpeg(image, settings.jpeg_quality) : encode_png(image);
  const std::filesystem::path path = write_capture_file(settings.folder, now, jpeg ? "jpg" : "png", bytes);

  if (settings.auto_copy)
    if (Result<> copied = copy_image_to_clipboard(app, image); !copied.ok())
      log_line("", "clipboard write_image failed: " + copied.failure().cause);

  const CaptureRecord record{path.string(), image.width, image.height, timestamp_text(now), kind};
  // thumb.get() rethrows a thumbnail failure here, after the file is already written and copied.
  register_capture(app, record, thumb.get());
  return record;
}

Json get_last_capture(App& app) {
  std::optional<LastCapture> last;
  {
    auto slot = app.state().last_capture.lock();
    // The LastCapture is copied under the lock; the JSON is built after the lock is released.
    last = *slot;
  }
  if (!last) throw CommandError("no capture yet");
  return last_capture_json(*last);
}

}  // namespace morvane
