/*
 * Wraps TurboJPEG to compress an RGBA view into JPEG bytes and to decompress JPEG bytes into an
 * RgbaImage. Handle destroys the TurboJPEG instance on every exit, and the compressed buffer is
 * freed with tjFree after it is copied into a vector. Encoding failures throw CommandError
 * prefixed "jpeg encode failed: ", while decoding failures throw std::runtime_error with
 * TurboJPEG's text.
 */
#include "base/jpeg.hpp"

#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/command_error.hpp"
#include "base/png.hpp"

namespace morvane {

namespace {
struct Handle {
  explicit Handle(tjhandle h) : h(h) {}
  ~Handle() {
    if (h) tjDestroy(h);
  }
  tjhandle h;
};
}  // namespace

std::vector<std::uint8_t> encode_jpeg(const RgbaView& image, std::uint8_t quality) {
  // Quality is clamped into 1..100: 0 becomes 1 and 250 becomes 100.
  const int q = quality == 0 ? 1 : (quality > 100 ? 100 : quality);
  auto fail = [](const std::string& cause) -> CommandError { return CommandError("jpeg encode failed: " + cause); };
  if (image.width == 0 || image.height == 0) throw fail("image has no pixels");
  if (image.width > 65535 || image.height > 65535) throw fail("image is larger than 65535 pixels on a side");
  // The stride is passed as tjCompress2's int pitch, so it must fit in an int.
  if (!image.consistent() || image.stride > static_cast<std::size_t>(INT32_MAX))
    throw fail("pixel buffer does not match the image size");
  Handle handle(tjInitCompress());
  if (!handle.h) throw fail(tjGetErrorStr2(nullptr));
  // With buffer starting null, TurboJPEG allocates the output itself; the 4:2:0 subsampling halves
  // colour resolution in both directions.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // RGBX: the fourth byte is skipped, so alpha is dropped without a copy.
  const int rc = tjCompress2(handle.h, image.pixels, static_cast<int>(image.width), static_cast<int>(image.stride),
                             static_cast<int>(image.height), TJPF_RGBX, &buffer, &size, TJSAMP_420, q, 0);
  // The buffer is owned before rc is checked, so it is freed on the error path too.
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(buffer, &tjFree);
  if (rc != 0) throw fail(tjGetErrorStr2(handle.h));
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

RgbaImage decode_jpeg(std::span<const std::uint8_t> bytes) {
  Handle handle(tjInitDecompress());
  if (!handle.h) throw std::runtime_error(tjGetErrorStr2(nullptr));
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.h, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsampling,
                          &colorspace) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle.h));
  if (w <= 0 || h <= 0) throw std::runtime_error("image has no pixels");
  // Checked in 64 bits before anything is allocated.
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 > kMaxDecodedBytes)
    throw std::runtime_error("image is too large to decode");
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  // Pitch 0 means packed rows of w*4 bytes. Only a fatal error throws; after a warning, such as
  // for truncated data, the pixels decoded so far are kept, and the rest stay zero from the
  // resize.
  if (tjDecompress2(handle.h, bytes.data(), static_cast<unsigned long>(bytes.size()), image.pixels.data(), w, 0, h,
                    TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(handle.h) == TJERR_FATAL)
    throw std::runtime_error(tjGetErrorStr2(handle.h));
  return image;
}

}  // namespace morvane
