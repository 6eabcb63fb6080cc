/*
 * Reads capture images in two ways: small header readers take the size from the file by positioned
 * reads, and whole-file reads go to the PNG, JPEG or GIF decoders. with_fallback serves both: it
 * picks the codec by extension and, if that codec throws, retries once with the codec the leading
 * bytes name, reporting the first error if that also fails.
 */
#include "actions/capture_image.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/path_guard.hpp"
#include "base/gif_decode.hpp"
#include "base/jpeg.hpp"
#include "base/png.hpp"

namespace morvane {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Reads up to `count` bytes at `offset`; fewer at the end of the file.
std::vector<std::uint8_t> read_at(int fd, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    // An interrupted read is retried at the same offset; any other error throws with the system's
    // text.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(os_error_text(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Shrinks to what was read, so a caller checks size() to find a short file.
  out.resize(done);
  return out;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

ImageSize png_size(int fd) {
  // Eight signature bytes, then the first chunk's four-byte length and four-byte type at 12, then
  // IHDR's width at 16 and height at 20: 24 bytes in all.
  const std::vector<std::uint8_t> head = read_at(fd, 0, 24);
  if (head.size() < 24 || !std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()))
    throw std::runtime_error("invalid PNG signature");
  if (std::string_view(reinterpret_cast<const char*>(head.data() + 12), 4) != "IHDR")
    throw std::runtime_error("PNG file does not start with IHDR");
  const ImageSize size{be32(head.data() + 16), be32(head.data() + 20)};
  if (size.width == 0 || size.height == 0) throw std::runtime_error("PNG image has a zero dimension");
  return size;
}

ImageSize gif_size(int fd) {
  // Six signature bytes, then the logical screen width and height as little-endian 16-bit values:
  // bytes 0x40 0x01 give 320.
  const std::vector<std::uint8_t> head = read_at(fd, 0, 10);
  // Clipped to the bytes read, so a file under six bytes is not read past its end; the size check
  // below still rejects it.
  const std::string_view magic(reinterpret_cast<const char*>(head.data()), std::min<std::size_t>(head.size(), 6));
  if (head.size() < 10 || (magic != "GIF87a" && magic != "GIF89a")) throw std::runtime_error("invalid GIF signature");
  const ImageSize size{std::uint32_t{head[6]} | (std::uint32_t{head[7]} << 8),
                       std::uint32_t{head[8]} | (std::uint32_t{head[9]} << 8)};
  if (size.width == 0 || size.height == 0) throw std::runtime_error("GIF image has a zero dimension");
  return size;
}

// Walks the JPEG markers up to the first start-of-frame, reading only the segment headers.
ImageSize jpeg_size(int fd) {
  std::vector<std::uint8_t> b = read_at(fd, 0, 2);
  if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) throw std::runtime_error("Not a JPEG file: starts with no SOI marker");
  std::uint64_t at = 2;
  for (int segments = 0; segments < 100000; ++segments) {
    b = read_at(fd, at, 4);
    if (b.size() < 4) break;
    if (b[0] != 0xFF) throw std::runtime_error("Corrupt JPEG data: marker expected");
    const std::uint8_t marker = b[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::uint32_t length = be16(b.data() + 2);
    // SOF0 to SOF15 carry the frame size; C4, C8 and CC share that range but are the Huffman
    // table, a reserved marker and the arithmetic conditioning segment.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      b = read_at(fd, at + 4, 5);
      if (b.size() < 5) break;
      // After the length come the sample precision (1 byte), the height and then the width, so the
      // width is at offset 3 and the height at 1 of these five bytes.
      const ImageSize size{be16(b.data() + 3), be16(b.data() + 1)};
      if (size.width == 0 || size.height == 0) throw std::runtime_error("JPEG image has a zero dimension");
      return size;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // end of image, or scan data before any frame
    // A length under 2 would not cover its own two bytes, and the walk could stop advancing.
    if (length < 2) throw std::runtime_error("Corrupt JPEG data: bad segment length");
    // The length counts itself but not the marker: at 2 with length 16, the next marker is read at
    // 20.
    at += 2 + length;
  }
  throw std::runtime_error("JPEG file has no frame header");
}

ImageSize size_by(ImageFormat format, int fd) {
  switch (format) {
    case ImageFormat::kPng: return png_size(fd);
    case ImageFormat::kJpeg: return jpeg_size(fd);
    case ImageFormat::kGif: return gif_size(fd);
  }
  throw std::runtime_error("unsupported image format");
}

std::vector<std::uint8_t> read_whole(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(os_error_text(errno));
  // Sized by the file's length at fstat; a file that shrinks after it gives fewer bytes, not an
  // error.
  std::vector<std::uint8_t> bytes = read_at(fd, 0, static_cast<std::size_t>(st.st_size));
  return bytes;
}

RgbaImage decode_by(ImageFormat format, std::span<const std::uint8_t> bytes) {
  switch (format) {
    case ImageFormat::kPng: return decode_png(bytes);
    case ImageFormat::kJpeg: return decode_jpeg(bytes);
    case ImageFormat::kGif: return decode_gif_first_frame(bytes);
  }
  throw std::runtime_error("unsupported image format");
}

// The extension's codec first; on its failure the codec of the content, when that is another one. The
// first codec's error is the one reported.
template <class Read>
auto with_fallback(std::string_view path, std::span<const std::uint8_t> head, Read&& read) {
  const std::optional<ImageFormat> by_name = image_format_of_extension(path);
  if (!by_name) throw std::runtime_error("The image format could not be determined");
  try {
    return read(*by_name);
  } catch (const std::runtime_error&) {
    const std::optional<ImageFormat> by_content = image_format_of_content(head);
    // No content match, or the same codec again, leaves nothing to retry: the first error goes up.
    if (!by_content || *by_content == *by_name) throw;
    try {
      return read(*by_content);
    } catch (const std::runtime_error&) {
      // The first codec's error is the one reported, below.
    }
    // Out of the inner handler, this rethrows the exception of the outer catch, the extension
    // codec's error.
    throw;
  }
}

}  // namespace

std::optional<ImageFormat> image_format_of_extension(std::string_view path) {
  const std::optional<std::string> extension = path_extension(path);
  if (!extension) return std::nullopt;
  const std::string e = lower_ascii(*extension);
  if (e == "png") return ImageFormat::kPng;
  if (e == "jpg" || e == "jpeg") return ImageFormat::kJpeg;
  if (e == "gif") return ImageFormat::kGif;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_of_content(std::span<const std::uint8_t> head) {
  if (head.size() >= 8 && std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin())) return ImageFormat::kPng;
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ImageFormat::kJpeg;
  if (head.size() >= 6 && (std::string_view(reinterpret_cast<const char*>(head.data()), 6) == "GIF87a" ||
                           std::string_view(reinterpret_cast<const char*>(head.data()), 6) == "GIF89a"))
    return ImageFormat::kGif;
  return std::nullopt;
}

ImageSize read_image_size(int fd, std::string_view path) {
  // Sixteen bytes cover the longest signature checked, the PNG signature's eight.
  const std::vector<std::uint8_t> head = read_at(fd, 0, 16);
  return with_fallback(path, head, [&](ImageFormat format) { return size_by(format, fd); });
}

RgbaImage decode_image_file(int fd, std::string_view path) {
  const std::vector<std::uint8_t> bytes = read_whole(fd);
  // The whole file serves as the head for the content check.
  return with_fallback(path, bytes, [&](ImageFormat format) { return decode_by(format, bytes); });
}

RgbaImage decode_image_bytes(std::span<const std::uint8_t> bytes) {
  // Bytes from a page have no name, so the content alone picks the codec and there is no fallback.
  const std::optional<ImageFormat> format = image_format_of_content(bytes);
  if (!format) throw std::runtime_error("The image format could not be determined");
  return decode_by(*format, bytes);
}

}  // namespace morvane
